#include "os/terminal.hpp"

#include <windows.h>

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

}  // namespace morvane::os
