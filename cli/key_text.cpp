/*
 * Fetches the text of a key or vector and refuses it with a usage error when it cannot be right.
 * readKeyText picks the source, a descriptor, a file or text already held; what comes from the
 * first two is cut down by trimmedFirstLine, while held text is taken untrimmed. keyTextMistake
 * then judges the result, and its words are joined to the name of the place, so the message tells
 * where the mistake is without showing the text.
 */
#include "cli/key_text.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/key_file.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

bool isHexDigit(char character) {
    return std::isxdigit(static_cast<unsigned char>(character)) != 0;
}

}  // namespace

SecretText trimmedFirstLine(std::string_view read) {
    const std::string_view line = read.substr(0, read.find('\n'));
    constexpr std::string_view Blanks = " \t\r\n\v\f";
    const auto first = line.find_first_not_of(Blanks);
    if (first == std::string_view::npos) {
        return SecretText();
    }
    // For " AB\r" first is 1 and the last non-blank is 2, so the length is 2 - 1 + 1 = 2: "AB".
    // The carriage return of a Windows line end goes with the blanks.
    return SecretText(line.substr(first, line.find_last_not_of(Blanks) - first + 1));
}

std::optional<std::string> keyTextMistake(std::string_view text, bool fromFile,
                                          const std::string& what) {
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    const std::string wanted = "give exactly 16 hexadecimal digits";
    if (fromFile && text.empty()) {
        return "is empty: the " + what + " must be on the first line of the file";
    }
    if (text.empty()) {
        return "is empty; " + wanted;
    }
    // Tested before the digits are: 16 digits behind the mark's three bytes are 19 characters, and
    // would otherwise be called not hexadecimal.
    if (text.starts_with(ByteOrderMark)) {
        return "starts with a UTF-8 byte-order mark; save the file as plain text without it";
    }
    if (fromFile && text.front() == '#') {
        return "is a comment: the " + what +
               " must be on the first line, with no comment before it";
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return "starts with a 0x prefix; " + wanted + " without it";
    }
    const bool allHex = std::all_of(text.begin(), text.end(), isHexDigit);
    if (!allHex && text.size() != MV_KEY_TEXT_LENGTH) {
        const std::string article = what.starts_with("i") ? "an " : "a ";
        return "is not 16 hexadecimal digits: " + article + what +
               " is 16 hexadecimal digits (0-9, a-f), and morvane takes no passwords";
    }
    if (text.size() > MV_KEY_TEXT_LENGTH) {
        return "is longer than 16 characters; " + wanted;
    }
    // Shorter hexadecimal text and a stray character among 16 are left to the control, whose
    // status names them.
    return std::nullopt;
}

SecretText readKeyText(const TextSource& source, const std::string& what) {
    const bool read = source.fromFile || source.descriptor >= 0;
    // The descriptor is looked at first, since 0 is a valid one and a negative number means none.
    // With no source at all the text is empty, which keyTextMistake reports.
    SecretText text = source.descriptor >= 0   ? firstLineOfDescriptor(source.descriptor, what)
                      : source.fromFile        ? firstLineOfKeyFile(source.file, what)
                      : source.text != nullptr ? SecretText(source.text->view())
                                               : SecretText();
    if (const auto mistake = keyTextMistake(text.view(), read, what)) {
        const std::string where = source.descriptor == 0  ? "the first line of standard input"
                                  : source.descriptor > 0 ? "the first line of descriptor " +
                                                                std::to_string(source.descriptor)
                                  : source.fromFile ? "the first line of the " + what + " file"
                                                    : "the " + what + " text";
        throw ToolError(ExitUsage, where + " " + *mistake);
    }
    return text;
}

}  // namespace morvane::cli
