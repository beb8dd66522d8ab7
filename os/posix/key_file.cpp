#include "os/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace morvane::os {

KeyFile::~KeyFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

namespace {

// A folder others may add to, from which only a name's owner may remove it (/tmp).
bool sharedSticky(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `owner`'s name in `path`'s folder was put there by someone else in a shared folder.
bool strangersIn(const std::string& path, uid_t owner) {
    struct stat folder {};
    return ::stat(folderOf(path).c_str(), &folder) == 0 && sharedSticky(folder) &&
           owner != ::geteuid() && owner != folder.st_uid;
}

}  // namespace

int KeyFile::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        regular_ = S_ISREG(status.st_mode);
        pipe_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        othersMayRead_ = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
    }
    if (pipe_) {
        struct stat name {};
        planted_ = strangersIn(path, status.st_uid) ||
                   (::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode) &&
                    strangersIn(path, name.st_uid));
        // Opened without waiting for a writer; read, it waits for the text.
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags >= 0) {
            (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    return 0;
}

int KeyFile::openDescriptor(int number) {
    const int descriptor = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        return errno;
    }
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        regular_ = S_ISREG(status.st_mode);
        pipe_ = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
        othersMayRead_ = regular_ && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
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
