// UTF-8, which the rest of the program speaks, to and from the UTF-16 of the wide-character
// Windows functions.
#pragma once

#include <string>

namespace morvane::os::windows {

// Empty when the text is not valid UTF-8 (an empty name names no file).
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace morvane::os::windows
