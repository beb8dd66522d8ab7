// The pipeline's output. A named regular file is written to a temporary file beside it, which
// replaces the named file only once everything has been written and synced: a failed or
// interrupted run leaves no partial output behind, and an old file of that name untouched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/byte_stream.hpp"

namespace morvane::cli {

class OutputFile : public ByteSink {
  public:
    // An empty path writes standard output. A path naming a device or a pipe (/dev/null) is
    // written directly, as a stream, unless it is a pipe another user planted in a shared
    // sticky folder. An existing file the user may not write is refused. `input` is the
    // input's file status: the output may not be the input.
    OutputFile(const std::string& path, const struct stat& input);
    // Without commit(), the temporary file is removed.
    ~OutputFile() override;

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;

    // Gives the file the permissions of the file it replaces (and, for root, its owner and
    // group), or those a newly created file would have; syncs it, and puts it in place of the
    // named file.
    void commit();

  private:
    void openStream(const struct stat& existing);
    void openTemporary();
    void startWriteBack();
    bool takeOverAccess();
    void abandon() noexcept;

    std::optional<struct stat> replaced_;  // the regular file the output replaces
    std::string path_;                     // the file replaced: a link's target, not the link
    std::string name_;                     // for messages, as given
    std::string temporaryPath_;            // empty when writing directly
    int descriptor_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t flushedTo_ = 0;  // where the last early write-back request ended
    bool owned_ = false;
    bool committed_ = false;
};

}  // namespace morvane::cli
