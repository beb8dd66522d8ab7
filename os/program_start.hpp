// What a command-line program needs from the system before it reads its first argument: the
// arguments as UTF-8, whatever the user typed, and standard streams that carry bytes unchanged.
#pragma once

#include <string_view>
#include <vector>

namespace morvane::os {

// Makes `arguments` (`argumentCount` of them, the program's name first) UTF-8. On POSIX
// systems they already are and stay main()'s own, so that blanking one blanks what the process
// list shows. On Windows they are taken from the wide command line, since main()'s lose every
// character outside the ANSI code page, and standard input and output are switched to binary,
// so no line end is translated; the new arguments last as long as the program.
void startProgram(int& argumentCount, char**& arguments);

// Overwrites with zeros every copy of each of `texts` (UTF-8) in what the system and the C
// runtime keep of the command line, where other processes and later code could still read it:
// on Windows the wide command line (the one other processes list), the ANSI one, the
// runtime's copies, a 32-bit program's 64-bit command line, and any heap block that still holds
// one as a whole word (texts of eight characters or more, once the secret pages are recorded).
// On POSIX systems main()'s arguments are what the process list shows, and the
// caller blanks those itself. All at once: a zero put in ends a line for a later search.
void forgetCommandLineTexts(const std::vector<std::string_view>& texts) noexcept;

}  // namespace morvane::os
