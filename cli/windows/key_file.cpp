// Key and vector files on Windows, opened by their wide-character names.
#include "cli/key_file.hpp"

#include <windows.h>

#include <string_view>

#include "cli/tool_error.hpp"
#include "cli/windows/file_handles.hpp"
#include "os/windows/system_error.hpp"

namespace morvane::cli {

namespace {

// Enough for any sensible first line; a key file is not read further.
constexpr DWORD FirstLineLimit = 4096;

}  // namespace

// Reads at most FirstLineLimit bytes and returns the trimmed first line in storage of its own.
SecretText firstLineOfKeyFile(const std::string& path, const std::string& what) {
    const std::wstring wide = windows::wideName(path, "cannot open the " + what + " file");
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throwSystemError("cannot open the " + what + " file", path,
                         os::windows::errnoOf(::GetLastError()));
    }
    // Asked before the first read, because reading a pipe or a console could wait without end.
    if (!windows::factsOf(file).size) {
        ::CloseHandle(file);
        throw ToolError(ExitUsage, "the " + what + " file '" + path +
                                       "' is not a regular file; give a file that holds the text");
    }
    // The raw bytes go into wiped storage too, so they are overwritten on return and also when a
    // read throws.
    SecretText bytes({}, FirstLineLimit);
    DWORD filled = 0;
    // ReadFile may give less than was asked, so it is repeated until the end or the limit; of 5000
    // bytes, the last 904 are never read.
    while (filled < FirstLineLimit) {
        DWORD got = 0;
        if (::ReadFile(file, bytes.data() + filled, FirstLineLimit - filled, &got, nullptr) == 0) {
            // Saved before CloseHandle, which may replace the last error.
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
    // The view covers only the bytes read, not the zeros after them.
    return trimmedFirstLine(std::string_view(bytes.data(), filled));
}

}  // namespace morvane::cli
