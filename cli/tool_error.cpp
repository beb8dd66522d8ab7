/*
 * Prints messages with key-like text hidden, and turns failed system calls into thrown ToolErrors.
 */
#include "cli/tool_error.hpp"

#include <cstdio>
#include <cstring>

#include "cli/hidden_text.hpp"

namespace morvane::cli {

void tellUser(const std::string& message) {
    std::fprintf(stderr, "morvane: %s\n", hideKeyLikeText(message).c_str());
}

void throwSystemError(const std::string& what, const std::string& path, int error) {
    // strerror expects an errno value, so Windows callers pass GetLastError codes through errnoOf
    // first.
    throw ToolError(ExitFailure, what + " '" + path + "': " + std::strerror(error));
}

}  // namespace morvane::cli
