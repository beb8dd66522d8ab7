// The Windows loader, through the wide-character functions.
#include "os/module.hpp"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <string_view>

#include "os/windows/wide_text.hpp"

namespace morvane::os {

namespace {

// Room for this many modules at first; the list grows when the process holds more.
constexpr std::size_t ModuleListStart = 64;

}  // namespace

std::optional<std::string> canonicalPath(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    // Asking for no access rights is enough to query the name, even of a file the user may not
    // read. Backup semantics let a folder be opened too.
    const HANDLE file =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    // When the buffer is too small, the returned length counts the terminator; on success it does
    // not. A name of 299 characters returns 300 against the 260 of MAX_PATH, so the buffer grows
    // to 301 and the second call returns 299.
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file, resolved.data(),
                                             static_cast<DWORD>(resolved.size()), 0);
    }
    ::CloseHandle(file);
    // Zero is a failure of either call; a length still too large means the name grew between the
    // two.
    if (length == 0 || length >= resolved.size()) {
        return std::nullopt;
    }
    resolved.resize(length);
    // The final name comes as "\\?\C:\...", which every function takes but people do not read.
    constexpr std::wstring_view LongPrefix = L"\\\\?\\";
    // Only a drive path loses the prefix: in "\\?\C:\dir" the colon is at index 5, leaving
    // "C:\dir". A network name, "\\?\UNC\server\share", has an N there and stays whole, as the
    // rest alone would be a relative path.
    if (resolved.starts_with(LongPrefix) && resolved.size() > LongPrefix.size() + 1 &&
        resolved[LongPrefix.size() + 1] == L':') {
        resolved.erase(0, LongPrefix.size());
    }
    return windows::narrow(resolved);
}

ModuleHandle loadModule(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    if (wide.empty()) {
        return nullptr;
    }
    // The module's own folder is searched first for the modules it imports.
    return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void unloadModule(ModuleHandle module) {
    if (module != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(module));
    }
}

void* findExport(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    // A module's export table holds only its own exports (or forwards to another module's).
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

namespace {

// A null module gives the executable's own file. A name that does not fit is cut and the full
// buffer size returned, so only a length below the size is complete; the buffer doubles from 260
// to 520 and so on until it is.
std::string moduleFile(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return windows::narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::vector<std::string> loadedModulePaths() {
    std::vector<HMODULE> modules(ModuleListStart);
    DWORD needed = 0;
    for (;;) {
        const auto room = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (::K32EnumProcessModules(::GetCurrentProcess(), modules.data(), room, &needed) == 0) {
            return {};
        }
        // The call succeeds even when the list is cut short, and reports the bytes it needed. With
        // 8-byte handles the first room is 512; 100 modules need 800, so the list grows to 100. It
        // asks again because more modules may have loaded meanwhile.
        if (needed <= room) {
            break;
        }
        modules.resize(needed / sizeof(HMODULE));
    }
    // Drops the unused slots: a null handle left there would make moduleFile() add the executable
    // once more.
    modules.resize(needed / sizeof(HMODULE));
    std::vector<std::string> paths;
    for (const HMODULE module : modules) {
        std::string path = moduleFile(module);
        // A module unloaded since the listing may have no name left, and is passed over.
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::string executablePath() {
    return moduleFile(nullptr);
}

std::string moduleFileOf(const void* address) {
    HMODULE module = nullptr;
    // The first flag makes the call read the pointer as an address inside a module, not as a name.
    // The second takes no reference, so no FreeLibrary is owed.
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module) == 0) {
        return {};
    }
    return moduleFile(module);
}

bool isReadableFile(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    if (wide.empty()) {
        return false;
    }
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

}  // namespace morvane::os
