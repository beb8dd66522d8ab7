#include "os/terminal.hpp"

#include <windows.h>

namespace morvane::os {

bool isTerminal(StandardStream stream) noexcept {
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
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The NUL device is a character device too; only a console has a console mode.
    DWORD mode = 0;
    return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace morvane::os
