// The pipeline's input: a file opened by name, or standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/byte_stream.hpp"
#include "os/input_file.hpp"

namespace morvane::cli {

class InputFile : public ByteSource {
  public:
    // An empty path reads standard input.
    explicit InputFile(const std::string& path);

    std::size_t read(std::span<std::uint8_t> into) override;

    // For a file with a size: throws ToolError with ExitFailure unless `bytesRead` and the
    // file's size now are both the size it had when it was opened. A file that shrank or grew
    // during the run gave a result that is neither the old data nor the new.
    void checkUnchanged(std::uint64_t bytesRead) const;

    // The size of a regular file; nothing for a pipe, a terminal or a pseudo file (/proc).
    std::optional<std::uint64_t> size() const { return file_.size(); }
    // The bytes a read from here on finds, for a file with a size.
    std::optional<std::uint64_t> bytesLeft() const {
        if (!file_.size() || *file_.size() < file_.startOffset()) {
            return std::nullopt;
        }
        return *file_.size() - file_.startOffset();
    }
    // Which file it is, to tell whether the output would overwrite it.
    const os::FileIdentity& identity() const { return file_.identity(); }
    // The name to use in messages.
    const std::string& name() const { return name_; }

  private:
    [[noreturn]] void failedReading(int error) const;

    os::InputFile file_;
    std::string name_;
};

}  // namespace morvane::cli
