// A key or vector file, opened to read its first line: whether it is a regular file at all (a
// pipe or a device would hang the run or hand over text no one wrote there), whether users
// other than its owner may read it, and its bytes, read straight into the caller's storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace morvane::os {

class KeyFile {
  public:
    KeyFile() = default;
    ~KeyFile();
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    // Opens the file of that name for reading, without waiting on a pipe that has no writer;
    // 0 or an errno value (EINVAL for a name that is no valid UTF-8 where names are UTF-16).
    [[nodiscard]] int open(const std::string& path);
    // Reads descriptor `number` of the process (0 for standard input) through a copy of its own;
    // 0 or an errno value (EBADF for none).
    [[nodiscard]] int openDescriptor(int number);

    // What the open file is: a regular file (false too when the system cannot tell), and one
    // that its group or others may read (never where files have no such permission bits).
    bool regular() const { return regular_; }
    // A pipe or a socket: text another program writes now, as `<(cat my.key)` gives it.
    bool pipe() const { return pipe_; }
    // A pipe that another user made (or led to by a link of theirs) in a folder that others may
    // write to and only a name's owner may remove from (/tmp): they would choose the key.
    bool planted() const { return planted_; }
    bool othersMayRead() const { return othersMayRead_; }

    // Fills `into` from the file as far as one read goes; `got` says how far, 0 at the end.
    // 0 or an errno value.
    [[nodiscard]] int read(std::span<char> into, std::size_t& got);

  private:
    std::intptr_t handle_ = -1;  // a descriptor or a handle; -1 is neither
    bool regular_ = false;
    bool pipe_ = false;
    bool planted_ = false;
    bool othersMayRead_ = false;
};

}  // namespace morvane::os
