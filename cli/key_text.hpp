// Key and vector text as the user gives it: on the command line, or in a file whose first line
// holds it. The text itself never appears in a message.
#pragma once

#include <string>

#include "cli/options.hpp"
#include "cli/secret_text.hpp"

namespace morvane::cli {

// The text of `source`: command-line text as it stands, or the first line of the file with
// the whitespace around it trimmed. `what` names the text in messages ("key"). Shorter or
// non-hexadecimal text is left for the control to refuse with its own status code. The control
// ignores anything after the sixteenth character, so longer text is refused rather than a typing
// mistake dropped silently.
SecretText readKeyText(const TextSource& source, const std::string& what);

}  // namespace morvane::cli
