// Whether a standard stream is an interactive terminal (a console window on Windows), so that
// output meant for a person, such as a progress bar, is shown only to one.
#pragma once

namespace morvane::os {

enum class StandardStream { Input, Output, Error };

bool isTerminal(StandardStream stream) noexcept;

// The width in columns of the terminal the stream is shown on, or 0 when it is none or the
// width is not known.
int terminalWidth(StandardStream stream) noexcept;

}  // namespace morvane::os
