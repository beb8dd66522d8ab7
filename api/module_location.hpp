// Where this library lies, and what it loads from there (the system is asked in os/module.hpp).
#pragma once

#include <string>

namespace morvane::api {

// The control's library that ciphers load when the program names none: morvane/morvane.vbx
// beside this library once installed, or morvane.vbx beside it in a build tree. Empty when
// neither can be read.
std::string defaultControlLibrary();

// Whether a file can be read.
bool isReadableFile(const std::string& path);

// A path in wide characters (UTF-16 on Windows) as the UTF-8 that the rest of the library
// passes on; empty when it cannot be converted.
std::string utf8Path(const wchar_t* path);

}  // namespace morvane::api
