// What a command-line program needs from the system before it reads its first argument: the
// arguments as UTF-8, whatever the user typed, and standard streams that carry bytes unchanged.
#pragma once

namespace morvane::os {

// Makes `arguments` (`argumentCount` of them, the program's name first) UTF-8. On POSIX
// systems they already are and stay main()'s own, so that blanking one blanks what the process
// list shows. On Windows they are taken from the wide command line, since main()'s lose every
// character outside the ANSI code page, and standard input and output are switched to binary,
// so no line end is translated; the new arguments last as long as the program.
void startProgram(int& argumentCount, char**& arguments);

}  // namespace morvane::os
