/*
 * Maps each standard stream to its POSIX descriptor and queries or writes that descriptor
 * directly, with no state kept between calls.
 */
#include "os/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace morvane::os {

namespace {

int descriptorOf(StandardStream stream) noexcept {
    switch (stream) {
        case StandardStream::Input:
            return STDIN_FILENO;
        case StandardStream::Output:
            return STDOUT_FILENO;
        case StandardStream::Error:
            return STDERR_FILENO;
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return STDERR_FILENO;
}

}  // namespace

bool isTerminal(StandardStream stream) noexcept {
    return ::isatty(descriptorOf(stream)) == 1;
}

int terminalWidth(StandardStream stream) noexcept {
    struct winsize size {};
    if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

bool writeUnbuffered(StandardStream stream, const char* bytes, std::size_t size) noexcept {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t done = ::write(descriptorOf(stream), bytes + written, size - written);
        // Interrupted before a byte was taken, so the same range is tried again.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        // A write may be partial: after 60 of 100 bytes, the next starts at offset 60 and asks for
        // 40.
        written += static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace morvane::os
