/*
 * Reads the input through os::InputFile and turns its error numbers into messages that name the
 * file or standard input. After the last read, checkUnchanged compares the byte count with the
 * file's size at the start and now.
 */
#include "cli/input_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/tool_error.hpp"

namespace morvane::cli {

// An empty path gets the name "-", by which the messages below recognise standard input.
InputFile::InputFile(const std::string& path) : name_(path.empty() ? "-" : path) {
    if (!path.empty()) {
        // A folder is found at opening on some systems, at reading on others: one message.
        if (const int error = file_.open(path); error != 0) {
            throwSystemError(error == EISDIR ? "cannot read the input" : "cannot open the input",
                             name_, error);
        }
    }
    if (const int error = file_.inspect(); error != 0) {
        failedReading(error);
    }
}

void InputFile::failedReading(int error) const {
    if (name_ == "-") {
        throw ToolError(ExitFailure,
                        std::string("cannot read standard input: ") + std::strerror(error));
    }
    throwSystemError("cannot read the input", name_, error);
}

std::size_t InputFile::read(std::span<std::uint8_t> into) {
    std::size_t got = 0;
    if (const int error = file_.read(into, got); error != 0) {
        failedReading(error);
    }
    return got;
}

void InputFile::checkUnchanged(std::uint64_t bytesRead) const {
    // Without a size at the start there is nothing to compare.
    if (!file_.size()) {
        return;
    }
    std::uint64_t atEnd = 0;
    if (const int error = file_.sizeNow(atEnd); error != 0) {
        failedReading(error);
    }
    const std::uint64_t atStart = *file_.size();
    // Reading may begin partway into the file: from offset 20, 80 bytes reach 100.
    const std::uint64_t reached = file_.startOffset() + bytesRead;
    // The second test catches a file that grew after its old end was reached.
    if (reached != atStart || atEnd != atStart) {
        throw ToolError(ExitFailure,
                        (name_ == "-" ? "standard input" : "the input '" + name_ + "'") +
                            " changed size while it was read (" + std::to_string(atStart) +
                            " bytes at the start, " + std::to_string(reached) + " read, " +
                            std::to_string(atEnd) + " at the end)");
    }
}

}  // namespace morvane::cli
