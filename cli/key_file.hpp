// Reading a key or vector file, as far as its first line: only a regular file is read, since
// a pipe or a device would hang the run or hand over text no one wrote there, and everything
// read is held in wiped storage.
#pragma once

#include <string>
#include <string_view>

#include "secret/secret.hpp"

namespace morvane::cli {

// The file's first line, the whitespace around it trimmed. `what` names the file in messages
// ("key").
SecretText firstLineOfKeyFile(const std::string& path, const std::string& what);

// What the reader keeps of the bytes it read: the first line, the whitespace around it
// trimmed.
SecretText trimmedFirstLine(std::string_view read);

}  // namespace morvane::cli
