// What the resource compiler reports when it meets anything it does not understand: the place
// (file:line) and what was wrong. The tool stops at the first one.
#pragma once

#include <stdexcept>
#include <string>

namespace rctool {

class ToolError : public std::runtime_error {
  public:
    ToolError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message) {}
};

}  // namespace rctool
