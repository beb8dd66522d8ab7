/*
 * Reads a named file or standard input through one descriptor, which the destructor closes only if
 * open() obtained it. inspect() is a separate step after open(): until it runs, the identity is
 * unknown and there is no size. A missing size tells the caller to read until the data ends.
 */
#include "os/input_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace morvane::os {
namespace {

// File systems whose regular files are made up as they are read: their size (0 under /proc,
// a page under /sys) says nothing of what a read gives.
bool isPseudoFile(int descriptor) {
    constexpr std::array<long, 8> PseudoSystems{
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
        SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC};
    struct statfs system {};
    // If the file system cannot be queried, the file counts as an ordinary one and its reported
    // size is used.
    if (::fstatfs(descriptor, &system) != 0) {
        return false;
    }
    return std::find(PseudoSystems.begin(), PseudoSystems.end(),
                     static_cast<long>(system.f_type)) != PseudoSystems.end();
}

}  // namespace

InputFile::~InputFile() {
    if (owned_) {
        ::close(descriptor_);
    }
}

int InputFile::open(const std::string& path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        // Falls back to the default descriptor, so that the object never holds a negative one;
        // owned_ is not set, so standard input is not closed by the destructor.
        descriptor_ = STDIN_FILENO;
        return errno;
    }
    owned_ = true;
    return 0;
}

int InputFile::inspect() {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        return errno;
    }
    // Recorded before the kind of file is checked, so pipes and devices have an identity too,
    // which lets an output be compared with them.
    identity_ = {static_cast<std::uint64_t>(status.st_dev),
                 static_cast<std::uint64_t>(status.st_ino), true};
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (S_ISREG(status.st_mode) && !isPseudoFile(descriptor_)) {
        size_ = static_cast<std::uint64_t>(status.st_size);
        // Asks for the current position without moving it. The size above is that of the whole
        // file, so a reader that starts part-way must subtract this offset to know what is left.
        const off_t offset = ::lseek(descriptor_, 0, SEEK_CUR);
        startOffset_ = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
        ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return 0;
}

int InputFile::read(std::span<std::uint8_t> into, std::size_t& got) {
    got = 0;
    // One system read may return less than asked, as pipes often do, so reading goes on until the
    // span is full or the data ends. A return of 0 with got below the span's size therefore means
    // the end. After an error, got still counts the bytes read before it.
    while (got < into.size()) {
        const ssize_t part = ::read(descriptor_, into.data() + got, into.size() - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part < 0) {
            return errno;
        }
        if (part == 0) {
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    return 0;
}

int InputFile::sizeNow(std::uint64_t& size) const {
    struct stat now {};
    if (::fstat(descriptor_, &now) != 0) {
        return errno;
    }
    size = static_cast<std::uint64_t>(now.st_size);
    return 0;
}

}  // namespace morvane::os
