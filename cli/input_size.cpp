/*
 * Throws an error that lists the three byte counts unless the position reached and the size at the
 * end both equal the size at the start: 1000, 1000 and 1200 are refused.
 */
#include <string>

#include "cli/input_file.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {

void requireSameSize(const std::string& name, std::uint64_t atStart, std::uint64_t reached,
                     std::uint64_t atEnd) {
    if (reached != atStart || atEnd != atStart) {
        throw ToolError(ExitFailure, "the input '" + name + "' changed size while it was read (" +
                                         std::to_string(atStart) + " bytes at the start, " +
                                         std::to_string(reached) + " read, " +
                                         std::to_string(atEnd) + " at the end)");
    }
}

}  // namespace morvane::cli
