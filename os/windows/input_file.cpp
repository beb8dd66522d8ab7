// Files are opened by their wide-character names and read through C runtime descriptors, so
// that standard input and a named file are read alike.
#include "os/input_file.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "os/windows/file_facts.hpp"
#include "os/windows/system_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::os {

// Closes the descriptor only when owned_ is set, which open() does once it holds one of its own; a
// borrowed one, such as standard input's, stays open.
InputFile::~InputFile() {
    if (owned_) {
        ::_close(descriptor_);
    }
}

int InputFile::open(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    if (wide.empty()) {
        return EINVAL;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // CreateFileW, as called below, refuses a folder with a plain access error, so folders are
    // told apart here. A failed lookup goes on, and CreateFileW then gives the reason.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windows::errnoOf(::GetLastError());
    }
    const int descriptor = windows::descriptorFor(file, false);
    if (descriptor < 0) {
        return EMFILE;
    }
    descriptor_ = descriptor;
    owned_ = true;
    return 0;
}

int InputFile::inspect() {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
    const windows::HandleFacts facts = windows::factsOf(handle);
    identity_ = facts.identity;
    size_ = facts.size;
    // Input without a size, such as a pipe, has no position to ask for. A redirected file may be
    // partly read already: with 200 bytes consumed, startOffset_ becomes 200. A failed seek counts
    // as 0.
    if (size_) {
        const long long offset = ::_lseeki64(descriptor_, 0, SEEK_CUR);
        startOffset_ = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
    }
    return 0;
}

int InputFile::read(std::span<std::uint8_t> into, std::size_t& got) {
    got = 0;
    // One _read may bring less than asked, so the loop goes on until the buffer is full or the
    // input ends. On success, got below into.size() therefore means the end. On an error, got
    // still counts the bytes read before it.
    while (got < into.size()) {
        const auto part = static_cast<unsigned>(std::min<std::size_t>(into.size() - got, INT_MAX));
        const int done = ::_read(descriptor_, into.data() + got, part);
        if (done < 0) {
            return errno;
        }
        if (done == 0) {
            break;
        }
        got += static_cast<std::size_t>(done);
    }
    return 0;
}

int InputFile::sizeNow(std::uint64_t& size) const {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
    size = windows::factsOf(handle).size.value_or(0);
    return 0;
}

}  // namespace morvane::os
