#include "os/terminal.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace morvane::os {
namespace {

HANDLE handleOf(StandardStream stream) {
    DWORD which = STD_ERROR_HANDLE;
    switch (stream) {
        case StandardStream::Input:
            which = STD_INPUT_HANDLE;
            break;
        case StandardStream::Output:
            which = STD_OUTPUT_HANDLE;
            break;
        case StandardStream::Error:
            which = STD_ERROR_HANDLE;
            break;
    }
    return ::GetStdHandle(which);
}

}  // namespace

bool isTerminal(StandardStream stream) noexcept {
    const HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The NUL device is a character device too; only a console has a console mode.
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

int terminalWidth(StandardStream stream) noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handleOf(stream), &info) == 0) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool writeUnbuffered(StandardStream stream, const char* bytes, std::size_t size) noexcept {
    // Through the C library's descriptor, so that the mode the program gave the stream (text or
    // binary) holds for these bytes too.
    const int descriptor = stream == StandardStream::Output  ? 1
                           : stream == StandardStream::Error ? 2
                                                             : 0;
    std::size_t written = 0;
    while (written < size) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size - written, 1U << 30));
        const int done = ::_write(descriptor, bytes + written, chunk);
        if (done <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace morvane::os
