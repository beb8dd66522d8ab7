// What a command-line program needs from the system before it reads its first argument: the
// arguments as UTF-8, whatever the user typed, and standard streams that carry bytes unchanged.
#pragma once

#include <string>
#include <vector>

namespace morvane::os {

// The program's arguments, its own name first, in UTF-8. On Windows they come from the wide
// command line, since main()'s arguments lose every character outside the ANSI code page;
// standard input and output are switched to binary there, so no line end is translated.
std::vector<std::string> startProgram(int argumentCount, char** arguments);

}  // namespace morvane::os
