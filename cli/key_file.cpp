// Key and vector files on POSIX systems.
#include "cli/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// Enough for any sensible first line; a key file is not read further.
constexpr std::size_t FirstLineLimit = 4096;

// Opens the file without waiting on a pipe that has no writer, and refuses anything but a
// regular file: a pipe or a device would hang the run or hand over text no one wrote there.
int openKeyFile(const std::string& path, const std::string& what) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throwSystemError("cannot open the " + what + " file", path, errno);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw ToolError(ExitUsage, "the " + what + " file '" + path +
                                       "' is not a regular file; give a file that holds the text");
    }
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0 && what == "key") {
        tellUser("warning: other users may read the key file '" + path +
                 "'; make it readable by you alone (chmod 600)");
    }
    return descriptor;
}

}  // namespace

SecretText firstLineOfKeyFile(const std::string& path, const std::string& what) {
    const int descriptor = openKeyFile(path, what);
    SecretText bytes({}, FirstLineLimit);
    std::size_t filled = 0;
    while (filled < bytes.room()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.room() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            throwSystemError("cannot read the " + what + " file", path, error);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return trimmedFirstLine(std::string_view(bytes.data(), filled));
}

}  // namespace morvane::cli
