// The command line as the parser gets it: `morvane help [COMMAND]` becomes the --help it
// stands for, and the openssl enc spellings that people bring along are taken with their
// openssl meaning or refused with the morvane option to use.
#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

// The arguments after the program's name. A ToolError with ExitUsage names an openssl option
// that has no counterpart here, and what to give instead.
std::vector<std::string> normalisedArguments(int argumentCount, char** arguments);

}  // namespace morvane::cli
