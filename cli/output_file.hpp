// The pipeline's output. A named regular file is written to a temporary file beside it, which
// replaces the named file only once everything has been written and synced: a failed or
// interrupted run leaves no partial output behind, and an old file of that name untouched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "cli/byte_stream.hpp"

namespace morvane::cli {

class OutputFile : public ByteSink {
  public:
    // An empty path writes standard output. A path naming a device or a pipe (/dev/null) is
    // written directly. `input` is the input's file status: the output may not be the input.
    OutputFile(const std::string& path, const struct stat& input);
    // Without commit(), the temporary file is removed.
    ~OutputFile() override;

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;

    // Gives the file the permissions a newly created file would have, syncs it, and puts it in
    // place of the named file.
    void commit();

  private:
    void startWriteBack();
    void abandon() noexcept;

    std::string path_;
    std::string name_;           // for messages
    std::string temporaryPath_;  // empty when writing directly
    int descriptor_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t flushedTo_ = 0;  // where the last early write-back request ended
    bool owned_ = false;
    bool committed_ = false;
};

}  // namespace morvane::cli
