// Tokens of a resource script: names, numbers, strings and the punctuation "," "|" "-".
// Comments (// and /* */) are skipped; preprocessor lines are not understood and refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rctool {

enum class TokenKind { Name, Number, String, Comma, Bar, Minus, End };

struct Token {
    TokenKind kind;
    std::string text;  // a name as written, or a string's bytes with escapes resolved
    std::int64_t number = 0;
    int line = 0;
};

// Splits the whole script; the last token is always End.
std::vector<Token> tokenizeScript(const std::string& fileName, const std::string& text);

}  // namespace rctool
