// The pipeline's output. A named regular file is written to a temporary file beside it, which
// replaces the named file only once everything has been written and synced: a failed or
// interrupted run leaves no partial output behind, and an old file of that name untouched.
// The system side (os::OutputFile) keeps the link rules; this side words what it refuses.
#pragma once

#include <cstdint>
#include <string>

#include "cli/byte_stream.hpp"
#include "os/output_file.hpp"

namespace morvane::cli {

class OutputFile : public ByteSink {
  public:
    // An empty path writes standard output. A path naming a device or a pipe (/dev/null) is
    // written directly, as a stream, unless another user planted it (or a link to it) in a
    // shared sticky folder. An existing file the user may not write is refused. `input` is the
    // input's identity: the output may not be the input.
    OutputFile(const std::string& path, const os::FileIdentity& input);

    void write(std::span<const std::uint8_t> bytes) override;

    // Gives the file the permissions of the file it replaces (and, for root, its owner and
    // group), or those a newly created file would have; syncs it, and puts it in place of the
    // named file. Without it, the temporary file is removed.
    void commit();

  private:
    [[noreturn]] void refuse(const os::OutputProblem& problem) const;

    os::OutputFile file_;
    std::string name_;  // for messages, as given
};

}  // namespace morvane::cli
