#include "cli/key_text.hpp"

#include <string_view>

#include "cli/key_file.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {

SecretText trimmedFirstLine(std::string_view read) {
    const std::string_view line = read.substr(0, read.find('\n'));
    constexpr std::string_view Blanks = " \t\r\n\v\f";
    const auto first = line.find_first_not_of(Blanks);
    if (first == std::string_view::npos) {
        return SecretText();
    }
    return SecretText(line.substr(first, line.find_last_not_of(Blanks) - first + 1));
}

SecretText readKeyText(const TextSource& source, const std::string& what) {
    SecretText text =
        source.fromFile ? firstLineOfKeyFile(source.value, what) : SecretText(source.value);
    if (text.view().size() > MV_KEY_TEXT_LENGTH) {
        const std::string where =
            source.fromFile ? "the first line of the " + what + " file" : "the " + what + " text";
        throw ToolError(ExitUsage, where +
                                       " is longer than 16 characters; give exactly 16 "
                                       "hexadecimal digits");
    }
    return text;
}

}  // namespace morvane::cli
