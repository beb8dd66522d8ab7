// Where this library lies, and what it loads from there: the one place that knows how the
// system names and finds a loaded module.
#pragma once

#include <string>

namespace morvane::api {

// The control's library that ciphers load when the program names none: morvane/morvane.vbx
// beside this library once installed, or morvane.vbx beside it in a build tree. Empty when
// neither can be read.
std::string defaultControlLibrary();

// Whether a file can be read.
bool isReadableFile(const std::string& path);

#if defined(_WIN32)
// A path in UTF-16 as the UTF-8 that the rest of the library passes on; empty when it is not
// valid UTF-16.
std::string utf8Path(const wchar_t* path);
#endif

}  // namespace morvane::api
