#include "cli/key_text.hpp"

#include "cli/key_file.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* Blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string readKeyText(const TextSource& source, const std::string& what) {
    std::string text =
        source.fromFile ? trimmed(firstLineOfKeyFile(source.value, what)) : source.value;
    if (text.size() > KeyTextLength) {
        const std::string where =
            source.fromFile ? "the first line of the " + what + " file" : "the " + what + " text";
        throw ToolError(ExitUsage, where +
                                       " is longer than 16 characters; give exactly 16 "
                                       "hexadecimal digits");
    }
    return text;
}

}  // namespace morvane::cli
