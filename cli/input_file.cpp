#include "cli/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        const int error = errno;
        if (owned_) {
            ::close(descriptor_);
        }
        throwSystemError("cannot read the input", name_, error);
    }
    identity_ = {static_cast<std::uint64_t>(status.st_dev),
                 static_cast<std::uint64_t>(status.st_ino), true};
    if (S_ISDIR(status.st_mode)) {
        if (owned_) {
            ::close(descriptor_);
        }
        throwSystemError("cannot read the input", name_, EISDIR);
    }
    if (S_ISREG(status.st_mode)) {
        size_ = static_cast<std::uint64_t>(status.st_size);
        const off_t offset = ::lseek(descriptor_, 0, SEEK_CUR);
        startOffset_ = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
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

void InputFile::checkUnchanged(std::uint64_t bytesRead) const {
    if (!size_) {
        return;
    }
    struct stat now {};
    if (::fstat(descriptor_, &now) != 0) {
        throwSystemError("cannot read the input", name_, errno);
    }
    const std::uint64_t atStart = *size_;
    const auto atEnd = static_cast<std::uint64_t>(now.st_size);
    requireSameSize(name_, atStart, startOffset_ + bytesRead, atEnd);
}

std::optional<std::uint64_t> InputFile::size() const {
    return size_;
}

}  // namespace morvane::cli
