// Reading a file by name, or standard input, with what the reader needs to know about it: which
// file it is and, for a file whose size means something, that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "os/file_identity.hpp"

namespace morvane::os {

class InputFile {
  public:
    InputFile() = default;  // standard input, until open() names a file
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file of that name; 0 or an errno value.
    [[nodiscard]] int open(const std::string& path);
    // Learns what the open file (or standard input) is; 0, an errno value, or EISDIR for a
    // folder. A regular file gets a size, unless it is a pseudo file (/proc, /sys) whose size
    // says nothing of what it holds: such a file is read as a stream.
    [[nodiscard]] int inspect();

    // Fills `into` as far as the data goes; `got` says how far. 0 or an errno value.
    [[nodiscard]] int read(std::span<std::uint8_t> into, std::size_t& got);
    // The file's size now, for a file that has a size at all.
    [[nodiscard]] int sizeNow(std::uint64_t& size) const;

    const FileIdentity& identity() const { return identity_; }
    const std::optional<std::uint64_t>& size() const { return size_; }
    // Where reading started: standard input may come in part-read.
    std::uint64_t startOffset() const { return startOffset_; }

  private:
    int descriptor_ = 0;
    bool owned_ = false;
    FileIdentity identity_;
    std::optional<std::uint64_t> size_;
    std::uint64_t startOffset_ = 0;
};

}  // namespace morvane::os
