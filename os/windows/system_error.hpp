// Windows error numbers told as the C library's errno values, so that a program's messages use
// the same words on Windows as on Linux ("No such file or directory").
#pragma once

namespace morvane::os::windows {

// `error` is a GetLastError() value.
int errnoOf(unsigned long error) noexcept;

}  // namespace morvane::os::windows
