// Key text on the command line, kept out of every message: the argument parser's errors may
// quote the arguments they stumble on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// The values of -k/--key and -v/--iv, the HEX argument of weak-key and set-parity, and any
// other argument that looks like key text: views into `arguments`.
std::vector<std::string_view> secretArguments(int argumentCount, char** arguments);

// Overwrites with zeros the characters of every secret argument, once the tool has its own copy:
// key text then lingers neither in the process's memory nor in its listed command line.
void blankSecretArguments(int argumentCount, char** arguments);

// `message` with every run of 16 or more hexadecimal digits replaced by "<hidden>": whatever
// option or path carried it, such a run may be key text.
std::string hideKeyLikeText(std::string message);

// `message` with every occurrence of each secret replaced by "<hidden>".
std::string hideSecrets(std::string message, const std::vector<std::string_view>& secrets);

}  // namespace morvane::cli
