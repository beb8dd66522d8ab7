#include "cli/tool_error.hpp"

#include <cstring>

namespace morvane::cli {

void throwSystemError(const std::string& what, const std::string& path, int error) {
    throw ToolError(ExitFailure, what + " '" + path + "': " + std::strerror(error));
}

}  // namespace morvane::cli
