#include "cli/input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/tool_error.hpp"

namespace morvane::cli {

InputFile::InputFile(const std::string& path)
    : descriptor_(STDIN_FILENO), owned_(!path.empty()), name_(path.empty() ? "-" : path) {
    if (owned_) {
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            throwSystemError("cannot open the input", name_, errno);
        }
    }
    if (::fstat(descriptor_, &status_) != 0) {
        const int error = errno;
        if (owned_) {
            ::close(descriptor_);
        }
        throwSystemError("cannot read the input", name_, error);
    }
    if (S_ISDIR(status_.st_mode)) {
        if (owned_) {
            ::close(descriptor_);
        }
        throwSystemError("cannot read the input", name_, EISDIR);
    }
    if (S_ISREG(status_.st_mode)) {
        ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

InputFile::~InputFile() {
    if (owned_) {
        ::close(descriptor_);
    }
}

std::size_t InputFile::read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t got = ::read(descriptor_, into.data() + filled, into.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError("cannot read the input", name_, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::optional<std::uint64_t> InputFile::size() const {
    if (!S_ISREG(status_.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status_.st_size);
}

}  // namespace morvane::cli
