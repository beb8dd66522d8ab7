/*
 * Reads a file, or a descriptor that is already open, through one Windows handle kept as an
 * integer. Either way of opening stores the handle and notes whether it is a disk file or a pipe;
 * read then takes bytes from it and the destructor closes it. Failures come back as errno values,
 * 0 meaning success.
 */
#include "os/key_file.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "os/windows/file_facts.hpp"
#include "os/windows/system_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::os {
namespace {

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

KeyFile::~KeyFile() {
    if (handleOf(handle_) != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handleOf(handle_));
    }
}

int KeyFile::open(const std::string& path) {
    const std::wstring wide = windows::widen(path);
    if (wide.empty()) {
        return EINVAL;
    }
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windows::errnoOf(::GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // Only a file on a disk has a size; a console, a pipe or a device has none.
    regular_ = windows::factsOf(file).size.has_value();
    pipe_ = ::GetFileType(file) == FILE_TYPE_PIPE;
    return 0;
}

int KeyFile::openDescriptor(int number) {
    const auto held = reinterpret_cast<HANDLE>(::_get_osfhandle(number));
    // The handle is duplicated so that the destructor closes only the copy and the caller's
    // descriptor stays open; both share one file position.
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (held == INVALID_HANDLE_VALUE ||
        ::DuplicateHandle(::GetCurrentProcess(), held, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0) {
        return EBADF;
    }
    handle_ = reinterpret_cast<std::intptr_t>(copy);
    regular_ = windows::factsOf(copy).size.has_value();
    pipe_ = ::GetFileType(copy) == FILE_TYPE_PIPE;
    return 0;
}

int KeyFile::read(std::span<char> into, std::size_t& got) {
    got = 0;
    DWORD read = 0;
    // Held to what a DWORD can carry: a span of exactly 4 GiB would otherwise be cast to 0 bytes.
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    if (::ReadFile(handleOf(handle_), into.data(), asked, &read, nullptr) == 0) {
        return windows::errnoOf(::GetLastError());
    }
    got = read;
    return 0;
}

}  // namespace morvane::os
