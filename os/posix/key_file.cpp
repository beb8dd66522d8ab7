/*
 * Opens a key file and records its kind and permissions from the open descriptor, not from the
 * name, so the answers describe the very file that read() later reads. open() must succeed before
 * read() is called.
 */
#include "os/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvane::os {

KeyFile::~KeyFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

int KeyFile::open(const std::string& path) {
    // Opening a pipe succeeds at once, so that regular() can then report it; regular files read as
    // usual.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    handle_ = descriptor;
    struct stat status {};
    // If this fails, open() still succeeds and both flags keep their values, false on a fresh
    // object.
    if (::fstat(descriptor, &status) == 0) {
        regular_ = S_ISREG(status.st_mode);
        othersMayRead_ = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
    }
    return 0;
}

int KeyFile::read(std::span<char> into, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t read = ::read(static_cast<int>(handle_), into.data(), into.size());
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace morvane::os
