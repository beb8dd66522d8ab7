// What the tool's Windows key-file code uses: wide-character names in the tool's own errors,
// and what the system tells of an open file.
#pragma once

#include <string>

#include "os/windows/file_facts.hpp"

namespace morvane::cli::windows {

using os::windows::factsOf;
using os::windows::HandleFacts;

// The name as UTF-16; throws the tool's error for `what` when it is not valid UTF-8.
std::wstring wideName(const std::string& path, const std::string& what);

}  // namespace morvane::cli::windows
