/*
 * Reads a resource script into statement structures by recursive descent. The text is split into
 * tokens up front, and one cursor moves forward over them: peeking leaves it alone, taking and
 * expecting advance it, and each grammar rule leaves it just past what it read. The main loop
 * reads a name and a type, then hands over to the rule for that type. The first error throws a
 * ToolError with the line of the token or statement concerned, so a script is returned only when
 * the whole text was accepted.
 */
#include "tools/resource_compiler/resource_script.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>
#include <tuple>

#include "tools/resource_compiler/script_lexer.hpp"
#include "tools/resource_compiler/tool_error.hpp"

namespace rctool {
namespace {

struct Symbol {
    std::string_view name;
    std::uint32_t value;
};

// The symbolic constants a style or version field may name.
constexpr std::array<Symbol, 18> Symbols{{
    {"WS_POPUP", 0x80000000},
    {"WS_CHILD", 0x40000000},
    {"WS_VISIBLE", 0x10000000},
    {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},
    {"WS_SYSMENU", 0x00080000},
    {"WS_GROUP", 0x00020000},
    {"WS_TABSTOP", 0x00010000},
    {"DS_MODALFRAME", 0x00000080},
    {"DS_SETFONT", 0x00000040},
    {"BS_PUSHBUTTON", 0x0000},
    {"BS_DEFPUSHBUTTON", 0x0001},
    {"SS_LEFT", 0x0000},
    {"SS_CENTER", 0x0001},
    {"SS_ICON", 0x0003},
    {"SS_BLACKRECT", 0x0004},
    {"VOS__WINDOWS16", 0x0001},
    {"VFT_DLL", 0x0002},
}};

constexpr std::uint32_t DsSetFont = 0x00000040;

// The lambda takes an unsigned char because toupper is undefined for negative values other than
// EOF, and a byte above 127 is negative where char is signed.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(std::toupper(character));
    });
    return text;
}

// References returned by peek, take and expect stay valid as long as the parser does, because
// tokens_ isn't changed after construction. Many methods keep such a reference for a later error
// message, so adding or removing tokens during parsing would break them.
class Parser {
  public:
    Parser(const std::string& fileName, const std::string& text)
        : file_(fileName), tokens_(tokenizeScript(fileName, text)) {}

    ResourceScript run() {
        ResourceScript script;
        while (peek().kind != TokenKind::End) {
            // Kept while the cursor moves on, so that the statement carries the line of its name
            // even when the type stands on a later line.
            const Token& first = peek();
            ResourceName name = resourceName();
            const Token& typeToken = expect(TokenKind::Name, "a resource type");
            const std::string type = upperCase(typeToken.text);
            checkUnique(type, name, first.line);
            if (type == "BITMAP") {
                script.bitmaps.push_back(picture(name, first.line));
            } else if (type == "ICON") {
                script.icons.push_back(picture(name, first.line));
            } else if (type == "DIALOG") {
                script.dialogs.push_back(dialog(name, first.line));
            } else if (type == "VERSIONINFO") {
                script.versions.push_back(version(name, first.line));
            } else {
                fail(typeToken, "unknown resource type " + typeToken.text);
            }
        }
        return script;
    }

  private:
    [[noreturn]] void fail(const Token& where, const std::string& message) const {
        throw ToolError(file_, where.line, message);
    }

    // There is no bounds check: the token list has to end with an End token, which take never
    // steps past.
    const Token& peek() const { return tokens_[at_]; }

    // At End the cursor stays put. This is what makes the loops waiting for BEGIN or END finish:
    // an unclosed body arrives at End, and the next expected token fails there.
    const Token& take() {
        const Token& token = tokens_[at_];
        if (token.kind != TokenKind::End) {
            ++at_;
        }
        return token;
    }

    static std::string describe(const Token& token) {
        switch (token.kind) {
            case TokenKind::End:
                return "the end of the script";
            case TokenKind::String:
                return "\"" + token.text + "\"";
            default:
                return token.text;
        }
    }

    const Token& expect(TokenKind kind, const std::string& what) {
        if (peek().kind != kind) {
            fail(peek(), "expected " + what + ", found " + describe(peek()));
        }
        return take();
    }

    // Accepts the script's word in any letter case, but the argument itself must be in upper case.
    void expectKeyword(const std::string& keyword) {
        const Token& token = peek();
        if (token.kind != TokenKind::Name || upperCase(token.text) != keyword) {
            fail(token, "expected " + keyword + ", found " + describe(token));
        }
        take();
    }

    bool atKeyword(const std::string& keyword) const {
        return peek().kind == TokenKind::Name && upperCase(peek().text) == keyword;
    }

    void comma() { expect(TokenKind::Comma, "','"); }

    // A number gives an id and an empty name; a name gives id 0 and the name in upper case, so
    // 'logo' and 'LOGO' are the same resource. The empty name is how checkUnique tells the two
    // forms apart.
    ResourceName resourceName() {
        const Token& token = peek();
        if (token.kind == TokenKind::Number) {
            take();
            if (token.number < 1 || token.number > 0x7FFF) {
                fail(token, "resource number " + token.text + " is outside 1..32767");
            }
            return ResourceName{static_cast<std::uint16_t>(token.number), ""};
        }
        if (token.kind == TokenKind::Name) {
            take();
            return ResourceName{0, upperCase(token.text)};
        }
        fail(token, "expected a resource name or number, found " + describe(token));
    }

    void checkUnique(const std::string& type, const ResourceName& name, int line) {
        // The type is part of the key, so BITMAP 1 and ICON 1 can stand together while a second
        // ICON 1 is refused.
        const std::string key =
            type + ":" + (name.name.empty() ? std::to_string(name.id) : name.name);
        if (!seen_.insert(key).second) {
            throw ToolError(file_, line, "resource defined twice");
        }
    }

    // A signed number: an optional '-' and digits.
    std::int64_t signedNumber() {
        const bool negative = peek().kind == TokenKind::Minus;
        if (negative) {
            take();
        }
        const Token& token = expect(TokenKind::Number, "a number");
        return negative ? -token.number : token.number;
    }

    std::int16_t coordinate(const std::string& what) {
        // Taken before the sign is consumed, so an error names the line where the number starts.
        // The range check must precede the cast, which would turn 40000 into -25536.
        const Token& where = peek();
        const std::int64_t value = signedNumber();
        if (value < -32768 || value > 32767) {
            fail(where, what + " is outside the 16-bit range");
        }
        return static_cast<std::int16_t>(value);
    }

    std::uint16_t word(const std::string& what) {
        const Token& where = peek();
        // Reading through signedNumber lets -1 fail with the range message rather than as
        // something that isn't a number.
        const std::int64_t value = signedNumber();
        if (value < 0 || value > 0xFFFF) {
            fail(where, what + " is outside 0..65535");
        }
        return static_cast<std::uint16_t>(value);
    }

    // term ('|' term)*, a term being a number or a known constant.
    std::uint32_t flagExpression() {
        // WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000 = 0x80C00000. Constants must be
        // spelt exactly as in the table, unlike keywords, and those with value 0, such as SS_LEFT,
        // leave the result unchanged.
        std::uint32_t value = 0;
        for (;;) {
            const Token& token = take();
            if (token.kind == TokenKind::Number) {
                value |= static_cast<std::uint32_t>(token.number);
            } else if (token.kind == TokenKind::Name) {
                const auto found =
                    std::find_if(Symbols.begin(), Symbols.end(),
                                 [&](const Symbol& symbol) { return symbol.name == token.text; });
                if (found == Symbols.end()) {
                    fail(token, "unknown constant " + token.text);
                }
                value |= found->value;
            } else {
                fail(token, "expected a number or a constant, found " + describe(token));
            }
            if (peek().kind != TokenKind::Bar) {
                return value;
            }
            take();
        }
    }

    // Records only the path and the line; the pixel map itself isn't opened here.
    PictureStatement picture(const ResourceName& name, int line) {
        const Token& path = expect(TokenKind::String, "the file name of a pixel map");
        if (path.text.empty()) {
            fail(path, "empty file name");
        }
        return PictureStatement{name, path.text, line};
    }

    DialogStatement dialog(const ResourceName& name, int line) {
        DialogStatement result;
        result.name = name;
        result.line = line;
        result.x = coordinate("dialog x");
        comma();
        result.y = coordinate("dialog y");
        comma();
        result.width = coordinate("dialog width");
        comma();
        result.height = coordinate("dialog height");
        bool styled = false;
        // The header's statements may come in any order. A second STYLE or FONT ends in the error
        // branch, because styled or fontPoints is already set.
        while (!atKeyword("BEGIN")) {
            const Token& option = expect(TokenKind::Name, "STYLE, CAPTION, FONT or BEGIN");
            const std::string keyword = upperCase(option.text);
            if (keyword == "STYLE" && !styled) {
                result.style = flagExpression();
                styled = true;
            } else if (keyword == "CAPTION" && result.caption.empty()) {
                result.caption = expect(TokenKind::String, "the caption").text;
            } else if (keyword == "FONT" && !result.fontPoints) {
                result.fontPoints = word("font size");
                comma();
                result.fontFace = expect(TokenKind::String, "the font's face name").text;
            } else {
                fail(option, "unexpected " + option.text + " in a dialog's header");
            }
        }
        if (!styled) {
            throw ToolError(file_, line, "dialog has no STYLE");
        }
        // As the resource compiler does: a FONT statement makes the template carry the font.
        if (result.fontPoints) {
            // This waits until the loop is over because STYLE assigns the whole value: with FONT
            // written first, a bit set at once would be lost. The encoder reads fontPoints
            // whenever the bit is set, so the two must agree.
            result.style |= DsSetFont;
        } else if ((result.style & DsSetFont) != 0) {
            throw ToolError(file_, line, "DS_SETFONT without a FONT statement");
        }
        expectKeyword("BEGIN");
        while (!atKeyword("END")) {
            result.items.push_back(dialogItem());
        }
        expectKeyword("END");
        // The template stores the count in one byte, where 256 controls would become 0.
        if (result.items.size() > 255) {
            throw ToolError(file_, line, "a dialog holds at most 255 controls");
        }
        return result;
    }

    DialogItem dialogItem() {
        DialogItem item;
        item.line = peek().line;
        expectKeyword("CONTROL");
        item.text = expect(TokenKind::String, "the control's text").text;
        comma();
        // The signed range admits -1, the usual id of static controls.
        item.id = coordinate("control id");
        comma();
        // Upper case is needed for the encoder's exact comparison: 'Button' becomes BUTTON and is
        // then written as the code 0x80.
        item.windowClass = upperCase(expect(TokenKind::String, "the control's class").text);
        comma();
        item.style = flagExpression();
        comma();
        item.x = coordinate("control x");
        comma();
        item.y = coordinate("control y");
        comma();
        item.width = coordinate("control width");
        comma();
        item.height = coordinate("control height");
        return item;
    }

    // Four comma-separated 16-bit parts: a, b, c, d gives (a << 16 | b, c << 16 | d).
    std::pair<std::uint32_t, std::uint32_t> versionNumber() {
        std::array<std::uint32_t, 4> parts{};
        for (std::size_t index = 0; index < parts.size(); ++index) {
            if (index != 0) {
                comma();
            }
            parts[index] = word("version part");
        }
        // 3, 10, 0, 103 gives 0x0003000A and 0x00000067. word() holds each part to 16 bits, so the
        // halves can't overlap.
        return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
    }

    VersionStatement version(const ResourceName& name, int line) {
        VersionStatement result;
        result.name = name;
        result.line = line;
        // The field names met so far, in upper case; a repeated field is refused even when its
        // value is the same.
        std::set<std::string> given;
        while (!atKeyword("BEGIN")) {
            const Token& field = expect(TokenKind::Name, "a version field or BEGIN");
            const std::string keyword = upperCase(field.text);
            if (!given.insert(keyword).second) {
                fail(field, keyword + " given twice");
            }
            if (keyword == "FILEVERSION") {
                std::tie(result.fileVersionMs, result.fileVersionLs) = versionNumber();
            } else if (keyword == "PRODUCTVERSION") {
                std::tie(result.productVersionMs, result.productVersionLs) = versionNumber();
            } else if (keyword == "FILEFLAGSMASK") {
                result.flagsMask = flagExpression();
            } else if (keyword == "FILEFLAGS") {
                result.flags = flagExpression();
            } else if (keyword == "FILEOS") {
                result.operatingSystem = flagExpression();
            } else if (keyword == "FILETYPE") {
                result.fileType = flagExpression();
            } else if (keyword == "FILESUBTYPE") {
                result.fileSubtype = flagExpression();
            } else {
                fail(field, "unknown version field " + field.text);
            }
        }
        expectKeyword("BEGIN");
        while (!atKeyword("END")) {
            result.blocks.push_back(versionEntry());
        }
        expectKeyword("END");
        return result;
    }

    // Calls itself for the contents of a BLOCK, so blocks nest as deeply as the script has them
    // and children keep the script's order. A BLOCK fills in neither text nor words, and the
    // encoder then writes a value size of 0.
    VersionBlock versionEntry() {
        const Token& keyword = expect(TokenKind::Name, "BLOCK or VALUE");
        VersionBlock block;
        if (upperCase(keyword.text) == "BLOCK") {
            block.key = expect(TokenKind::String, "the block's key").text;
            expectKeyword("BEGIN");
            while (!atKeyword("END")) {
                block.children.push_back(versionEntry());
            }
            expectKeyword("END");
            return block;
        }
        if (upperCase(keyword.text) != "VALUE") {
            fail(keyword, "expected BLOCK or VALUE, found " + keyword.text);
        }
        block.key = expect(TokenKind::String, "the value's key").text;
        comma();
        // The first token decides the form: a single string, or one or more numbers. The two can't
        // be mixed, because a comma after a string is left unread and the caller then fails on it.
        if (peek().kind == TokenKind::String) {
            block.text = take().text;
            return block;
        }
        block.words.push_back(word("value"));
        // A comma commits to another number, so a trailing one is an error. The list '1, 2'
        // becomes two words, four bytes once encoded.
        while (peek().kind == TokenKind::Comma) {
            take();
            block.words.push_back(word("value"));
        }
        return block;
    }

    std::string file_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    std::set<std::string> seen_;
};

}  // namespace

ResourceScript parseResourceScript(const std::string& fileName, const std::string& text) {
    return Parser(fileName, text).run();
}

}  // namespace rctool
