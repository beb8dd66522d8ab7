// The tool's exit codes, shown in its help and relied on by scripts.
#pragma once

namespace morvane::cli {

// The work was done (weak-key: the key is neither weak nor semi-weak).
constexpr int ExitSuccess = 0;
// The work could not be done: input or output, the library, damaged data or a wrong key
// (weak-key: the key is weak or semi-weak).
constexpr int ExitFailure = 1;
// The command line is wrong: an unknown option, a bad or missing value, a key or vector that
// the control refuses.
constexpr int ExitUsage = 2;

}  // namespace morvane::cli
