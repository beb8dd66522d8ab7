// File names travel through the program as UTF-8 text; these turn them into the system's own
// path type and back (wide characters on Windows), so that any name, spaces and all, survives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvane::os {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace morvane::os
