// Key and vector files on Windows, opened by their wide-character names.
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

std::string firstLineOfKeyFile(const std::string& path, const std::string& what) {
    const std::wstring wide = windows::wideName(path, "cannot open the " + what + " file");
    const HANDLE file =
        ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throwSystemError("cannot open the " + what + " file", path,
                         os::windows::errnoOf(::GetLastError()));
    }
    if (!windows::factsOf(file).size) {
        ::CloseHandle(file);
        throw ToolError(ExitUsage, "the " + what + " file '" + path +
                                       "' is not a regular file; give a file that holds the text");
    }
    std::array<char, FirstLineLimit> bytes{};
    DWORD filled = 0;
    while (filled < FirstLineLimit) {
        DWORD got = 0;
        if (::ReadFile(file, bytes.data() + filled, FirstLineLimit - filled, &got, nullptr) == 0) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            SecureZeroMemory(bytes.data(), filled);
            throwSystemError("cannot read the " + what + " file", path,
                             os::windows::errnoOf(error));
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    ::CloseHandle(file);
    std::string line(bytes.data(), filled);
    SecureZeroMemory(bytes.data(), filled);
    if (const auto end = line.find('\n'); end != std::string::npos) {
        line.resize(end);
    }
    return line;
}

}  // namespace morvane::cli
