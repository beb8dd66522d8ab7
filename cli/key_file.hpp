// Reading a key or vector file, as far as its first line: a regular file or a pipe (such as
// `<(cat my.key)`), never a device, nor a pipe another user made in a shared folder; and
// everything read is held in wiped storage.
#pragma once

#include <string>
#include <string_view>

#include "secret/secret.hpp"

namespace morvane::cli {

// The file's first line, the whitespace around it trimmed. `what` names the file in messages
// ("key").
SecretText firstLineOfKeyFile(const std::string& path, const std::string& what);

// The first line that descriptor `number` gives (0: standard input), trimmed the same way.
SecretText firstLineOfDescriptor(int number, const std::string& what);

// What the reader keeps of the bytes it read: the first line, the whitespace around it
// trimmed.
SecretText trimmedFirstLine(std::string_view read);

}  // namespace morvane::cli
