#include "os/terminal.hpp"

#include <unistd.h>

namespace morvane::os {

bool isTerminal(StandardStream stream) noexcept {
    switch (stream) {
        case StandardStream::Input:
            return ::isatty(STDIN_FILENO) == 1;
        case StandardStream::Output:
            return ::isatty(STDOUT_FILENO) == 1;
        case StandardStream::Error:
            return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

}  // namespace morvane::os
