// The tool's commands, each returning its exit code. Failures throw ToolError.
#pragma once

#include "cli/options.hpp"

namespace morvane::cli {

int runCipher(const CipherJob& job);
int runRandomKey(bool oddParity);
// Exit 0 when the key is neither weak nor semi-weak, 1 when it is.
int runWeakKey(const TextSource& key);
int runSetParity(const TextSource& key);
int runVersion();

// Lines on standard error, each starting with the tool's name.
void tellUser(const std::string& message);

}  // namespace morvane::cli
