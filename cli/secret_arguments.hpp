// Key text on the command line, kept out of every message: the argument parser's errors may
// quote the arguments they stumble on.
#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

// The values of -k/--key and -v/--iv, the HEX argument of weak-key and set-parity, and any
// other argument that looks like key text.
std::vector<std::string> secretArguments(int argumentCount, char** arguments);

// `message` with every run of 16 or more hexadecimal digits replaced by "<hidden>": whatever
// option or path carried it, such a run may be key text.
std::string hideKeyLikeText(std::string message);

// `message` with every occurrence of each secret replaced by "<hidden>".
std::string hideSecrets(std::string message, const std::vector<std::string>& secrets);

}  // namespace morvane::cli
