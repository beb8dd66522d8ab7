// Test hooks of the help engine stand-in: every WinHelp request it was given, and what it found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "standin/host_records.hpp"

namespace standin {

// Requests since the last clearHelpRequests, oldest first.
const std::vector<HelpRequest>& helpRequests();
void clearHelpRequests();

// The help engine looks for a help file beside each loaded module (the library among them),
// matching its name in any case; a test may point it at one directory instead.
void setHelpDirectory(std::optional<std::string> directory);

}  // namespace standin
