// The first line of a key or vector file on Windows. Only a file on a disk is read: a pipe or a
// device would hang the run or hand over text no one wrote there.
#include "cli/key_file.hpp"

#include <windows.h>

#include <array>

#include "cli/tool_error.hpp"
#include "cli/windows/file_handles.hpp"
#include "os/windows/system_error.hpp"

namespace morvane::cli {

namespace {

// Enough for any sensible first line; a key file is not read further.
constexpr DWORD FirstLineLimit = 4096;

}  // namespace

void readKeyFileStart(const std::string& path, const std::string& what, std::span<char> into,
                      std::size_t& filled) {
    filled = 0;
    const std::wstring wide = windows::wideName(path, "cannot open the " + what + " file");
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throwSystemError("cannot open the " + what + " file", path,
                         os::windows::errnoOf(::GetLastError()));
    }
    if (::GetFileType(file) != FILE_TYPE_DISK || !windows::factsOf(file).size) {
        ::CloseHandle(file);
        throw ToolError(ExitUsage, "the " + what + " file '" + path +
                                       "' is not a regular file; give a file that holds the text");
    }
    const DWORD room = static_cast<DWORD>(std::min<std::size_t>(into.size(), FirstLineLimit));
    while (filled < room) {
        DWORD got = 0;
        if (::ReadFile(file, into.data() + filled, room - static_cast<DWORD>(filled), &got,
                       nullptr) == 0) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            throwSystemError("cannot read the " + what + " file", path,
                             os::windows::errnoOf(error));
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::CloseHandle(file);
}

}  // namespace morvane::cli
