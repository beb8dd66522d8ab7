// The one error the tool's parts throw: a one-line message and the exit code it leads to.
// Nothing of it crosses into the library; the library's failures come back as status codes.
#pragma once

#include <stdexcept>
#include <string>

#include "cli/exit_codes.hpp"

namespace morvane::cli {

class ToolError : public std::runtime_error {
  public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}

    int exitCode() const { return exitCode_; }

  private:
    int exitCode_;
};

// One line on standard error, starting with the tool's name; key-like text in it is hidden.
void tellUser(const std::string& message);

// A failure of a system call on a named file, with the system's reason.
[[noreturn]] void throwSystemError(const std::string& what, const std::string& path, int error);

}  // namespace morvane::cli
