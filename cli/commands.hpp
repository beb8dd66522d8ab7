// The tool's commands, each returning its exit code. Failures throw ToolError.
#pragma once

#include "cli/options.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {

int runCipher(const CipherJob& job);
int runRandomKey(bool oddParity);
// Exit 0 when the key is neither weak nor semi-weak, 1 when it is.
int runWeakKey(const TextSource& key);
int runSetParity(const TextSource& key);
int runVersion();

}  // namespace morvane::cli
