// The pipeline's input: a file opened by name, or standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/byte_stream.hpp"
#include "cli/file_identity.hpp"

namespace morvane::cli {

class InputFile : public ByteSource {
  public:
    // An empty path reads standard input.
    explicit InputFile(const std::string& path);
    ~InputFile() override;

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::size_t read(std::span<std::uint8_t> into) override;

    // For a regular file: throws ToolError with ExitFailure unless `bytesRead` and the file's
    // size now are both the size it had when it was opened. A file that shrank or grew during
    // the run gave a result that is neither the old data nor the new.
    void checkUnchanged(std::uint64_t bytesRead) const;

    // The size of a regular file; nothing for a pipe or a terminal.
    std::optional<std::uint64_t> size() const;
    // Which file it is, to tell whether the output would overwrite it.
    const FileIdentity& identity() const { return identity_; }
    // The name to use in messages.
    const std::string& name() const { return name_; }

  private:
    int descriptor_;
    bool owned_;
    std::string name_;
    FileIdentity identity_;
    std::optional<std::uint64_t> size_;  // a regular file's size when it was opened
    std::uint64_t startOffset_ = 0;      // standard input may come in part-read
};

// What every system's input shares: throws ToolError with ExitFailure unless the offset reached
// and the size at the end both equal the size at the start.
void requireSameSize(const std::string& name, std::uint64_t atStart, std::uint64_t reached,
                     std::uint64_t atEnd);

}  // namespace morvane::cli
