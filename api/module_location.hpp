// What the C interface asks of the file system (the system is asked in os/).
#pragma once

#include <string>

namespace morvane::api {

// Whether a file can be read.
bool isReadableFile(const std::string& path);

// A path in wide characters (UTF-16 on Windows) as the UTF-8 that the rest of the library
// passes on; empty when it cannot be converted.
std::string utf8Path(const wchar_t* path);

}  // namespace morvane::api
