// What the C interface asks of the file system (the system is asked in os/).
#pragma once

#include <string>

namespace morvane::api {

// Whether a file can be read.
bool isReadableFile(const std::string& path);

// Whether a file is the Tarnwell control's library: the host stand-in loads it, as a program
// would, and finds its MV functions; it is let go again at once.
bool isControlLibrary(const std::string& path);

// A path in wide characters (UTF-16 on Windows) as the UTF-8 that the rest of the library
// passes on; empty when it cannot be converted.
std::string utf8Path(const wchar_t* path);

}  // namespace morvane::api
