// Key and vector text as the user gives it: on the command line, or in a file whose first line
// holds it. The text itself never appears in a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/options.hpp"
#include "secret/secret.hpp"

namespace morvane::cli {

// The text of `source`: command-line text as it stands, or the first line of the file with
// the whitespace around it trimmed. `what` names the text in messages ("key"). Shorter or
// non-hexadecimal text is left for the control to refuse with its own status code. The control
// ignores anything after the sixteenth character, so longer text is refused rather than a typing
// mistake dropped silently.
SecretText readKeyText(const TextSource& source, const std::string& what);

// The mistake people make most in key text, in words that follow "the key text" or "the first
// line of the key file": an empty line, a byte-order mark, a comment, a 0x prefix, a password,
// text that is too long. The words never repeat the text. None when the text may be a key.
std::optional<std::string> keyTextMistake(std::string_view text, bool fromFile,
                                          const std::string& what);

}  // namespace morvane::cli
