// The pipeline's output on Windows. A named file is written to a temporary file beside it,
// which takes the named file's place (os::replaceFile: ReplaceFileW, keeping the old file's
// attributes and security, or MoveFileExW for a new name) only once everything is written and
// flushed.
// NUL, CON and pipes are written directly, as a stream.
#include "cli/output_file.hpp"

#include <io.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cwchar>
#include <string>

#include "cli/tool_error.hpp"
#include "cli/windows/file_handles.hpp"
#include "os/entropy.hpp"
#include "os/replace_file.hpp"
#include "os/termination.hpp"
#include "os/windows/system_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::cli {

namespace {

constexpr int StandardOutput = 1;

// The temporary file to remove when the console is closed or Ctrl+C ends the run: the handler
// runs on a thread of its own, so the name waits in plain storage.
constexpr std::size_t PendingCapacity = 32768;
std::array<wchar_t, PendingCapacity> PendingPath{};
std::atomic<bool> PendingSet{false};

void removePending() noexcept {
    if (PendingSet.exchange(false)) {
        ::DeleteFileW(PendingPath.data());
    }
}

void armCleanup(const std::wstring& path) {
    if (path.size() >= PendingCapacity) {
        return;
    }
    std::wmemcpy(PendingPath.data(), path.c_str(), path.size() + 1);
    PendingSet = true;
    os::onTermination(removePending);
}

void disarmCleanup() {
    PendingSet = false;
    os::onTermination(nullptr);
}

// A temporary output is ".NAME.morvane-XXXXXX" beside the output.
constexpr std::wstring_view TemporaryMark = L".morvane-";
constexpr std::size_t UniqueLetters = 6;
constexpr int CreationAttempts = 16;

std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::wstring leafOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring uniqueLetters() {
    constexpr std::wstring_view Letters = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::byte, UniqueLetters> random{};
    if (!os::readEntropy(random)) {
        const auto ticks = ::GetTickCount64() ^ ::GetCurrentProcessId();
        for (std::size_t index = 0; index < random.size(); ++index) {
            random[index] = static_cast<std::byte>(ticks >> (index * CHAR_BIT));
        }
    }
    std::wstring letters;
    for (const std::byte value : random) {
        letters += Letters[static_cast<std::size_t>(value) % Letters.size()];
    }
    return letters;
}

// What Windows knows of an existing name, opened for nothing but asking.
struct Existing {
    bool exists = false;
    bool directory = false;
    FileIdentity identity;
};

Existing lookAt(const std::wstring& path) {
    Existing existing;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return existing;
    }
    existing.exists = true;
    existing.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        existing.identity = windows::factsOf(file).identity;
        ::CloseHandle(file);
    }
    return existing;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const FileIdentity& input)
    : path_(path), name_(path.empty() ? "-" : path) {
    if (path.empty()) {
        descriptor_ = StandardOutput;
        return;
    }
    const std::wstring wide = windows::wideName(path, "cannot write the output");
    const Existing existing = lookAt(wide);
    if (existing.identity.sameFileAs(input)) {
        throw ToolError(ExitUsage,
                        "the output '" + path + "' is the input file; write to another file");
    }
    if (existing.directory) {
        throwSystemError("cannot write the output", path, EISDIR);
    }
    owned_ = true;
    if (existing.exists) {
        // Opening it for writing, without changing it, tells a device or a pipe from a file,
        // and refuses a file the user may not write, as cp and openssl enc do.
        const HANDLE file =
            ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            throwSystemError("cannot write the output", name_,
                             os::windows::errnoOf(::GetLastError()));
        }
        if (::GetFileType(file) != FILE_TYPE_DISK) {
            descriptor_ = windows::descriptorFor(file, true, "cannot write the output", name_);
            return;
        }
        ::CloseHandle(file);
    }
    openTemporary();
}

void OutputFile::openTemporary() {
    const std::wstring target = windows::wideName(path_, "cannot write the output");
    std::wstring stem = folderOf(target);
    stem += L"\\.";
    stem += leafOf(target);
    stem += TemporaryMark;
    for (int attempt = 0; attempt < CreationAttempts; ++attempt) {
        std::wstring candidate = stem;
        candidate += uniqueLetters();
        // Shared for deletion only: Ctrl+C may remove it while it is open (it goes when the
        // process lets it go), and no one else reads a half-written output.
        const HANDLE file = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            throwSystemError("cannot write the output", name_, os::windows::errnoOf(error));
        }
        temporaryPath_ = os::windows::narrow(candidate);
        armCleanup(candidate);
        descriptor_ = windows::descriptorFor(file, true, "cannot write the output", name_);
        return;
    }
    throwSystemError("cannot write the output", name_, EEXIST);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        abandon();
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto part = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int written = ::_write(descriptor_, bytes.data(), part);
        if (written < 0) {
            throwSystemError("cannot write the output", name_, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
}

void OutputFile::commit() {
    if (!temporaryPath_.empty()) {
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
        if (::FlushFileBuffers(handle) == 0) {
            throwSystemError("cannot write the output", name_,
                             os::windows::errnoOf(::GetLastError()));
        }
    }
    if (owned_) {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::_close(descriptor) != 0) {
            throwSystemError("cannot write the output", name_, errno);
        }
    }
    if (!temporaryPath_.empty()) {
        if (const int error = os::replaceFile(temporaryPath_, path_); error != 0) {
            throwSystemError("cannot write the output", name_, error);
        }
        disarmCleanup();
        temporaryPath_.clear();
    }
    committed_ = true;
}

void OutputFile::abandon() noexcept {
    if (owned_ && descriptor_ >= 0) {
        ::_close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        const std::wstring temporary = os::windows::widen(temporaryPath_);
        ::DeleteFileW(temporary.c_str());
        disarmCleanup();
        temporaryPath_.clear();
    }
}

}  // namespace morvane::cli
