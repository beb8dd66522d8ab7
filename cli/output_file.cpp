/*
 * Turns the error values of the system-side output into exceptions that carry a message and an
 * exit code. The constructor opens the named file, write passes bytes on, and commit comes last,
 * once every write has succeeded. Opening and committing hand a reported problem to refuse, which
 * words it by its kind and throws; write words its own failures. The messages use the name as
 * given, with "-" for standard output.
 */
#include "cli/output_file.hpp"

#include <cstring>

#include "cli/tool_error.hpp"

namespace morvane::cli {

OutputFile::OutputFile(const std::string& path, const os::FileIdentity& input)
    : name_(path.empty() ? "-" : path) {
    // With an empty path nothing is opened and `input` is not looked at; write still goes through
    // file_.
    if (path.empty()) {
        return;
    }
    // The problem tests true when there is one. name_ is already set by now, and refuse needs it
    // for the message.
    if (const os::OutputProblem problem = file_.open(path, input)) {
        refuse(problem);
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (const int error = file_.write(bytes); error != 0) {
        // Standard output has no file name worth quoting, so it is named in words.
        if (name_ == "-") {
            throw ToolError(ExitFailure, std::string("cannot write to standard output: ") +
                                             std::strerror(error));
        }
        throwSystemError("cannot write the output", name_, error);
    }
}

void OutputFile::commit() {
    if (const os::OutputProblem problem = file_.commit()) {
        refuse(problem);
    }
}

void OutputFile::refuse(const os::OutputProblem& problem) const {
    using Kind = os::OutputProblem::Kind;
    const std::string what = "the output '" + name_ + "'";
    switch (problem.kind) {
        // The only usage error here: a different command line cures it, while the other kinds
        // depend on what is on the system.
        case Kind::IsTheInput:
            throw ToolError(ExitUsage, what + " is the input file; write to another file");
        // `place` is where the trouble was found. It is added only when it differs from the name
        // given, so that one path is not quoted twice.
        case Kind::PlantedLink:
            throw ToolError(ExitFailure,
                            what + " is a link that another user put in a shared " + "folder" +
                                (problem.place == name_ ? "" : " ('" + problem.place + "')") +
                                "; it is not followed");
        case Kind::PlantedPipe:
            if (problem.place != name_) {
                throw ToolError(ExitFailure, what + " leads through a shared folder to '" +
                                                 problem.place +
                                                 "', a pipe that another user made; it is not "
                                                 "written to");
            }
            throw ToolError(ExitFailure, what +
                                             " is a pipe that another user made in a shared "
                                             "folder; it is not written to");
        case Kind::PlantedFile:
            throw ToolError(ExitFailure,
                            what + " is a file that another user put in a shared folder" +
                                (problem.place == name_ ? "" : " ('" + problem.place + "')") +
                                "; it is not replaced: they could read what takes its place");
        case Kind::Folder:
            // The replacement is made beside the old file: writing the file is not enough.
            throw ToolError(ExitFailure, "cannot write the output '" + name_ + "': its folder '" +
                                             problem.place + "' takes no new file (" +
                                             std::strerror(problem.error) +
                                             "), and the output is written there before it "
                                             "takes the old file's place");
        // These have no wording of their own: they leave the switch for the general message below,
        // which keeps refuse from returning.
        case Kind::System:
        case Kind::None:
            break;
    }
    throwSystemError("cannot write the output", name_, problem.error);
}

}  // namespace morvane::cli
