// The pipeline's input on Windows: a file opened by its wide-character name, or standard input.
#include "cli/input_file.hpp"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "cli/tool_error.hpp"
#include "cli/windows/file_handles.hpp"
#include "os/windows/system_error.hpp"

namespace morvane::cli {

namespace {

constexpr int StandardInput = 0;

}  // namespace

// An empty path means standard input, shown as "-" in messages and not owned, so the destructor
// leaves it open.
InputFile::InputFile(const std::string& path)
    : descriptor_(StandardInput), owned_(!path.empty()), name_(path.empty() ? "-" : path) {
    if (owned_) {
        const std::wstring wide = windows::wideName(path, "cannot open the input");
        // Directories are caught first because CreateFileW without backup semantics would refuse
        // them with a misleading access error. A failed query is let through, and the open below
        // then reports the reason.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            throwSystemError("cannot read the input", name_, EISDIR);
        }
        const HANDLE file = ::CreateFileW(
            wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            throwSystemError("cannot open the input", name_,
                             os::windows::errnoOf(::GetLastError()));
        }
        descriptor_ = windows::descriptorFor(file, false, "cannot open the input", name_);
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
    const windows::HandleFacts facts = windows::factsOf(handle);
    identity_ = facts.identity;
    size_ = facts.size;
    if (size_) {
        // Standard input may be a file that was already read in part, so the count starts at the
        // current position. A failed seek gives -1, which is taken as 0.
        const long long offset = ::_lseeki64(descriptor_, 0, SEEK_CUR);
        startOffset_ = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
    }
}

InputFile::~InputFile() {
    if (owned_) {
        ::_close(descriptor_);
    }
}

// Repeats _read until `into` is full, since one call may give less than was asked, as pipes do. A
// count below the size of `into` therefore means the end of the input.
std::size_t InputFile::read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        // _read rejects a count above INT_MAX, so larger requests are split.
        const auto part =
            static_cast<unsigned>(std::min<std::size_t>(into.size() - filled, INT_MAX));
        const int got = ::_read(descriptor_, into.data() + filled, part);
        if (got < 0) {
            throwSystemError("cannot read the input", name_, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

// Compares the size at opening with the start offset plus the bytes read, and with the size now.
// For a file of 1000 bytes entered at 200, `bytesRead` should be 800. Input without a size, such
// as a pipe, has nothing to compare.
void InputFile::checkUnchanged(std::uint64_t bytesRead) const {
    if (!size_) {
        return;
    }
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
    const windows::HandleFacts now = windows::factsOf(handle);
    const std::uint64_t atStart = *size_;
    // A size that can no longer be had counts as 0.
    const std::uint64_t atEnd = now.size.value_or(0);
    requireSameSize(name_, atStart, startOffset_ + bytesRead, atEnd);
}

std::optional<std::uint64_t> InputFile::size() const {
    return size_;
}

}  // namespace morvane::cli
