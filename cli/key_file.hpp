// Reading a key or vector file, as far as its first line: only a regular file is read, since
// a pipe or a device would hang the run or hand over text no one wrote there, and the bytes
// read beyond the line are wiped.
#pragma once

#include <string>

namespace morvane::cli {

// The file's first line, without its line end. `what` names the file in messages ("key").
std::string firstLineOfKeyFile(const std::string& path, const std::string& what);

}  // namespace morvane::cli
