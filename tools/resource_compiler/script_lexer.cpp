/*
 * Turns the text of a resource script into a flat list of tokens in one forward pass. The run loop
 * alternates between skipping blanks and comments and reading one token, and both halves share a
 * read position and a line counter that only move forward. The first character of a token decides
 * how the rest is read. Anything not understood throws a ToolError with file and line, so a caller
 * gets either the complete list or nothing.
 */
#include "tools/resource_compiler/script_lexer.hpp"

#include <cctype>

#include "tools/resource_compiler/tool_error.hpp"

namespace rctool {
namespace {

// The cast matters because the character functions are undefined for negative values, which a
// plain char above 0x7F can have.
bool isNameStart(char character) {
    return std::isalpha(static_cast<unsigned char>(character)) != 0 || character == '_';
}

bool isNamePart(char character) {
    return isNameStart(character) || std::isdigit(static_cast<unsigned char>(character)) != 0;
}

class Lexer {
  public:
    Lexer(const std::string& fileName, const std::string& text) : file_(fileName), text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        for (;;) {
            skipBlanksAndComments();
            // Tested after skipping, so an empty script or one ending in a comment still yields
            // the End token, carrying the last line reached.
            if (at_ >= text_.size()) {
                tokens.push_back(Token{TokenKind::End, "", 0, line_});
                return tokens;
            }
            tokens.push_back(next());
        }
    }

  private:
    // Being noreturn lets next() finish on a call to it without returning a token.
    [[noreturn]] void fail(const std::string& message) const {
        throw ToolError(file_, line_, message);
    }

    // Reads as a zero byte past the end, so lookahead needs no bounds check of its own. Loops
    // still compare at_ with the size, since the text could hold a real zero byte.
    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }

    void skipBlanksAndComments() {
        while (at_ < text_.size()) {
            const char character = text_[at_];
            if (character == '\n') {
                ++line_;
                ++at_;
            } else if (character == ' ' || character == '\t' || character == '\r') {
                ++at_;
            } else if (character == '/' && peek(1) == '/') {
                while (at_ < text_.size() && text_[at_] != '\n') {
                    ++at_;
                }
            } else if (character == '/' && peek(1) == '*') {
                // Kept because line_ moves on inside the comment, and an unclosed one is reported
                // where it began.
                const int opened = line_;
                at_ += 2;
                while (at_ < text_.size() && !(text_[at_] == '*' && peek(1) == '/')) {
                    line_ += text_[at_] == '\n' ? 1 : 0;
                    ++at_;
                }
                if (at_ >= text_.size()) {
                    throw ToolError(file_, opened, "comment is never closed");
                }
                at_ += 2;
            } else {
                return;
            }
        }
    }

    // Expects at_ to be on a character that is neither blank nor the start of a comment.
    Token next() {
        const char character = text_[at_];
        if (character == ',') {
            ++at_;
            return Token{TokenKind::Comma, ",", 0, line_};
        }
        if (character == '|') {
            ++at_;
            return Token{TokenKind::Bar, "|", 0, line_};
        }
        if (character == '-') {
            ++at_;
            return Token{TokenKind::Minus, "-", 0, line_};
        }
        if (character == '"') {
            return stringToken();
        }
        if (std::isdigit(static_cast<unsigned char>(character)) != 0) {
            return numberToken();
        }
        if (isNameStart(character)) {
            const std::size_t start = at_;
            while (at_ < text_.size() && isNamePart(text_[at_])) {
                ++at_;
            }
            return Token{TokenKind::Name, text_.substr(start, at_ - start), 0, line_};
        }
        if (character == '#') {
            fail("preprocessor lines are not understood");
        }
        fail(std::string("unexpected character '") + character + "'");
    }

    // Reads decimal, or hexadecimal after 0x; a leading zero alone doesn't mean octal, so 010 is
    // ten. The sign is a separate Minus token, so the value is never negative.
    Token numberToken() {
        const std::size_t start = at_;
        std::int64_t value = 0;
        int base = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            base = 16;
            at_ += 2;
        }
        std::size_t digits = 0;
        while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_])) != 0) {
            const char digit = text_[at_];
            const int digitValue = std::isdigit(static_cast<unsigned char>(digit)) != 0
                                       ? digit - '0'
                                       : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10;
            // Hex digits are scanned in either base, so 12a stops here, as a is 10 and the base is
            // 10.
            if (digitValue >= base) {
                fail("bad digit in number " + text_.substr(start, at_ - start + 1));
            }
            value = value * base + digitValue;
            // Checked after every digit, so the 64-bit value can't overflow however long the
            // number is. 4294967295 passes and 4294967296 is refused.
            if (value > 0xFFFFFFFFLL) {
                fail("number " + text_.substr(start, at_ - start + 1) + "... is above 32 bits");
            }
            ++digits;
            ++at_;
        }
        // Refuses a bare 0x and a number running into a name, such as 12L.
        if (digits == 0 || (at_ < text_.size() && isNamePart(text_[at_]))) {
            fail("bad number " + text_.substr(start, at_ - start + 1));
        }
        return Token{TokenKind::Number, text_.substr(start, at_ - start), value, line_};
    }

    // Resource-script strings: "" stands for a quote; \\, \", \n, \t and \ooo (octal) escapes.
    Token stringToken() {
        ++at_;
        std::string bytes;
        for (;;) {
            // The newline is not consumed, so line_ still names the string's own line.
            if (at_ >= text_.size() || text_[at_] == '\n') {
                fail("string is not closed on its line");
            }
            const char character = text_[at_++];
            if (character == '"') {
                if (peek() == '"') {
                    bytes.push_back('"');
                    ++at_;
                    continue;
                }
                return Token{TokenKind::String, bytes, 0, line_};
            }
            if (character != '\\') {
                bytes.push_back(character);
                continue;
            }
            const char escape = peek();
            ++at_;
            if (escape == '\\' || escape == '"') {
                bytes.push_back(escape);
            } else if (escape == 'n') {
                bytes.push_back('\n');
            } else if (escape == 't') {
                bytes.push_back('\t');
            } else if (escape >= '0' && escape <= '7') {
                int value = escape - '0';
                // Takes at most two more digits: \101 gives 1, 8, then 65, the letter A, and a
                // fourth digit would be an ordinary character.
                for (int more = 0; more < 2 && peek() >= '0' && peek() <= '7'; ++more) {
                    value = value * 8 + (text_[at_++] - '0');
                }
                // Three digits reach 511, so \400, which is 256, would not fit a byte.
                if (value > 0xFF) {
                    fail("octal escape above \\377");
                }
                if (value == 0) {
                    fail("a zero byte inside a string: the string's end is added for you");
                }
                bytes.push_back(static_cast<char>(value));
            } else {
                fail(std::string("unknown escape \\") + escape);
            }
        }
    }

    std::string file_;
    // A reference, not a copy: the script text must outlive the lexer.
    const std::string& text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace

std::vector<Token> tokenizeScript(const std::string& fileName, const std::string& text) {
    return Lexer(fileName, text).run();
}

}  // namespace rctool
