/*
 * Finds the folder of this module, looks there for the control's library, and converts paths
 * between the UTF-8 of the callers and the wide text Windows takes. The module's own folder is
 * tried before its morvane subfolder, and the first file that opens for reading wins.
 */
#include <windows.h>

#include <array>
#include <string>

#include "api/module_location.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::api {
namespace {

// The downloaded folder keeps everything together; an installed tree may keep the control's
// library and the host stand-in in a folder of their own.
constexpr std::array ControlLibraryPlaces{L"\\morvane.vbx", L"\\morvane\\morvane.vbx"};

std::wstring folderOfThisLibrary() {
    HMODULE self = nullptr;
    // An address inside the module identifies it. The reference count is left unchanged, so no
    // FreeLibrary is due.
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&folderOfThisLibrary), &self) == 0) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the path was cut short, so the buffer doubles,
        // from 260 to 520 characters the first time, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool isReadableWide(const std::wstring& path) {
    // Opening the file tests real access. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not
    // open, so it counts as unreadable.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

}  // namespace

bool isReadableFile(const std::string& path) {
    const std::wstring wide = os::windows::widen(path);
    return !wide.empty() && isReadableWide(wide);
}

std::string utf8Path(const wchar_t* path) {
    return os::windows::narrow(std::wstring(path));
}

std::string defaultControlLibrary() {
    const std::wstring folder = folderOfThisLibrary();
    if (folder.empty()) {
        return {};
    }
    for (const wchar_t* place : ControlLibraryPlaces) {
        const std::wstring candidate = folder + place;
        if (isReadableWide(candidate)) {
            return os::windows::narrow(candidate);
        }
    }
    return {};
}

}  // namespace morvane::api
