#include "cli/key_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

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

std::string firstLineOf(const std::string& path, const std::string& what) {
    const int descriptor = openKeyFile(path, what);
    std::array<char, FirstLineLimit> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            explicit_bzero(bytes.data(), filled);
            throwSystemError("cannot read the " + what + " file", path, error);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    std::string line(bytes.data(), filled);
    // Nothing reads the array again: a plain fill would be a dead store the compiler may drop.
    explicit_bzero(bytes.data(), filled);
    if (const auto end = line.find('\n'); end != std::string::npos) {
        line.resize(end);
    }
    return line;
}

std::string trimmed(const std::string& text) {
    constexpr const char* Blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string readKeyText(const TextSource& source, const std::string& what) {
    std::string text = source.fromFile ? trimmed(firstLineOf(source.value, what)) : source.value;
    if (text.size() > KeyTextLength) {
        const std::string where =
            source.fromFile ? "the first line of the " + what + " file" : "the " + what + " text";
        throw ToolError(ExitUsage, where +
                                       " is longer than 16 characters; give exactly 16 "
                                       "hexadecimal digits");
    }
    return text;
}

}  // namespace morvane::cli
