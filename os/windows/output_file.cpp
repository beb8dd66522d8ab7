// A named file is written to a temporary file beside it, which takes the named file's place
// (ReplaceFileW, keeping the old file's attributes and security, or MoveFileExW for a new name)
// once everything is written and flushed. NUL, CON and pipes are written directly, as a stream.
// Windows has no folder where anyone may add a name and only its owner may remove it, so the
// link rules have nothing to refuse here.
#include "os/output_file.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <mutex>

#include "os/termination.hpp"
#include "os/windows/file_facts.hpp"
#include "os/windows/system_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::os {
namespace {

constexpr int StandardOutput = 1;
constexpr int CreationAttempts = 16;
// A name's limit in UTF-16 units; a UTF-8 name is never shorter in bytes.
constexpr std::size_t NameLimit = 255;

// The temporary files to remove when the console is closed or Ctrl+C ends the run, one slot
// for each file being written at once: the handler runs on a thread of its own, so the names
// wait in plain storage.
constexpr std::size_t PendingCapacity = 32768;
constexpr std::size_t PendingSlots = 64;
std::array<std::array<wchar_t, PendingCapacity>, PendingSlots> PendingPath{};
std::array<std::atomic<bool>, PendingSlots> PendingSet{};
std::array<std::atomic<bool>, PendingSlots> PendingTaken{};
std::mutex PendingLock;
std::size_t PendingCount = 0;

void removePending() noexcept {
    for (std::size_t slot = 0; slot < PendingSlots; ++slot) {
        if (PendingSet[slot].exchange(false)) {
            ::DeleteFileW(PendingPath[slot].data());
        }
    }
}

int armCleanup(const std::wstring& path) {
    if (path.size() >= PendingCapacity) {
        return -1;
    }
    for (std::size_t slot = 0; slot < PendingSlots; ++slot) {
        if (PendingTaken[slot].exchange(true)) {
            continue;
        }
        std::wmemcpy(PendingPath[slot].data(), path.c_str(), path.size() + 1);
        PendingSet[slot] = true;
        const std::lock_guard lock(PendingLock);
        if (PendingCount++ == 0) {
            onTermination(removePending);
        }
        return static_cast<int>(slot);
    }
    return -1;
}

void disarmCleanup(int& slot) {
    if (slot < 0) {
        return;
    }
    PendingSet[static_cast<std::size_t>(slot)] = false;
    PendingTaken[static_cast<std::size_t>(slot)] = false;
    slot = -1;
    const std::lock_guard lock(PendingLock);
    if (--PendingCount == 0) {
        onTermination(nullptr);
    }
}

std::size_t lastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

std::string folderOf(const std::string& path) {
    const auto slash = lastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string leafOf(const std::string& path) {
    const auto slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct OutputFile::Place {
    int descriptor = StandardOutput;
    bool owned = false;
    std::string path;
    std::wstring target;     // the name replaced
    std::wstring temporary;  // empty when writing directly
    int pendingSlot = -1;    // where the console's handler finds the temporary file
};

OutputFile::OutputFile() : place_(std::make_unique<Place>()) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        abandon();
    }
}

OutputProblem OutputFile::look(const std::string& path, Found& found, FileIdentity& identity) {
    Place& place = *place_;
    place.path = path;
    place.target = windows::widen(path);
    if (place.target.empty()) {
        return {OutputProblem::Kind::System, EINVAL, {}};
    }
    const DWORD attributes = ::GetFileAttributesW(place.target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        found = Found::Missing;
        return {};
    }
    found = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::Directory : Found::Regular;
    // Opened for nothing but asking which file it is.
    const HANDLE file = ::CreateFileW(place.target.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        identity = windows::factsOf(file).identity;
        ::CloseHandle(file);
    }
    return {};
}

OutputProblem OutputFile::openStream() {
    // Windows tells a device or a pipe from a file only once it is open: openExisting does.
    bool stream = false;
    if (const int error = openExisting(stream); error != 0) {
        return {OutputProblem::Kind::System, error, {}};
    }
    return {};
}

int OutputFile::openExisting(bool& stream) {
    Place& place = *place_;
    // Opening it for writing, without changing it, tells a device or a pipe from a file, and
    // refuses a file the user may not write, as cp and openssl enc do.
    const HANDLE file =
        ::CreateFileW(place.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windows::errnoOf(::GetLastError());
    }
    stream = ::GetFileType(file) != FILE_TYPE_DISK;
    if (!stream) {
        ::CloseHandle(file);
        return 0;
    }
    place.descriptor = windows::descriptorFor(file, true);
    if (place.descriptor < 0) {
        place.descriptor = StandardOutput;
        return EMFILE;
    }
    place.owned = true;
    return 0;
}

OutputProblem OutputFile::openTemporary() {
    Place& place = *place_;
    const std::string folder = folderOf(place.path);
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < CreationAttempts; ++attempt) {
        const std::wstring candidate = windows::widen(
            folder + "\\" + temporaryName(leafOf(place.path), NameLimit, uniqueLetters()));
        if (candidate.empty()) {
            return {OutputProblem::Kind::System, EINVAL, {}};
        }
        // Shared for deletion only: Ctrl+C may remove it while it is open (it goes when the
        // process lets it go), and no one else reads a half-written output.
        const HANDLE file = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            break;
        }
        place.descriptor = windows::descriptorFor(file, true);
        if (place.descriptor < 0) {
            place.descriptor = StandardOutput;
            ::DeleteFileW(candidate.c_str());
            return {OutputProblem::Kind::System, EMFILE, {}};
        }
        place.owned = true;
        place.temporary = candidate;
        temporary_ = true;
        place_->pendingSlot = armCleanup(candidate);
        return {};
    }
    const int reason = windows::errnoOf(error);
    if (reason == EACCES) {
        // The new file is made beside the old one: the folder itself must take it.
        return {OutputProblem::Kind::Folder, reason, folder};
    }
    return {OutputProblem::Kind::System, reason, {}};
}

int OutputFile::write(std::span<const std::uint8_t> bytes) {
    const Place& place = *place_;
    while (!bytes.empty()) {
        const auto part = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int written = ::_write(place.descriptor, bytes.data(), part);
        if (written < 0) {
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int OutputFile::finishTemporary() {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(place_->descriptor));
    return ::FlushFileBuffers(handle) != 0 ? 0 : windows::errnoOf(::GetLastError());
}

int OutputFile::closeOwned() {
    Place& place = *place_;
    if (!place.owned) {
        return 0;
    }
    place.owned = false;
    return ::_close(place.descriptor) == 0 ? 0 : errno;
}

int OutputFile::putInPlace() {
    Place& place = *place_;
    // A file still open here could not be moved.
    if (const int error = closeOwned(); error != 0) {
        return error;
    }
    // ReplaceFileW keeps the replaced file's attributes and who may read it. For a new name,
    // or on a file system that cannot replace, the file moves in as it is; the write-through
    // flag returns only once the move is on the disk.
    const bool replaced = ::GetFileAttributesW(place.target.c_str()) != INVALID_FILE_ATTRIBUTES &&
                          ::ReplaceFileW(place.target.c_str(), place.temporary.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    if (!replaced && ::MoveFileExW(place.temporary.c_str(), place.target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return windows::errnoOf(::GetLastError());
    }
    disarmCleanup(place_->pendingSlot);
    place.temporary.clear();
    return 0;
}

void OutputFile::abandon() noexcept {
    Place& place = *place_;
    if (place.owned) {
        ::_close(place.descriptor);
        place.owned = false;
    }
    if (!place.temporary.empty()) {
        ::DeleteFileW(place.temporary.c_str());
        disarmCleanup(place_->pendingSlot);
        place.temporary.clear();
    }
}

}  // namespace morvane::os
