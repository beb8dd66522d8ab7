// Key text kept out of messages: a message may quote any word of the command line or any name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

// What a message, and the option parser, show in place of a secret.
inline constexpr std::string_view HiddenWord = "<hidden>";

// `message` with every run of 16 or more hexadecimal digits replaced by "<hidden>": whatever
// option or path carried it, such a run may be key text.
std::string hideKeyLikeText(std::string message);

// `message` with every occurrence of each secret replaced by "<hidden>".
std::string hideSecrets(std::string message, const std::vector<std::string_view>& secrets);

}  // namespace morvane::cli
