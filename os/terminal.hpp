// The standard streams: whether one is an interactive terminal (a console window on Windows),
// so that output meant for a person, such as a progress bar, is shown only to one; and writing
// to one past the C library's buffer.
#pragma once

#include <cstddef>

namespace morvane::os {

enum class StandardStream { Input, Output, Error };

bool isTerminal(StandardStream stream) noexcept;

// The width in columns of the terminal the stream is shown on, or 0 when it is none or the
// width is not known.
int terminalWidth(StandardStream stream) noexcept;

// Writes every byte straight to the stream's file, so that no copy stays in a buffer of the C
// library (a key that is printed, say); flush the stream's buffer first. False when the file
// refuses them; some may have been written then.
bool writeUnbuffered(StandardStream stream, const char* bytes, std::size_t size) noexcept;

}  // namespace morvane::os
