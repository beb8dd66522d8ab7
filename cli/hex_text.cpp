/*
 * Turns bytes into lower-case hexadecimal text and back, piece by piece. Both put methods gather
 * their output in a FilterOutput and flush it before they return; what must outlast a piece is
 * kept in members, so the input may be cut anywhere. finish has to follow the last put, since it
 * writes the encoder's line end or notices the decoder's unpaired digit.
 */
#include "cli/hex_text.hpp"

#include <string>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

constexpr char Digits[] = "0123456789abcdef";

int digitValue(std::uint8_t character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

[[noreturn]] void badText(const std::string& problem) {
    throw ToolError(ExitFailure, "the hexadecimal input " + problem);
}

}  // namespace

void HexEncoder::put(std::span<const std::uint8_t> piece, ByteSink& out) {
    FilterOutput output(out);
    for (const std::uint8_t byte : piece) {
        output.push(static_cast<std::uint8_t>(Digits[byte >> 4]));
        output.push(static_cast<std::uint8_t>(Digits[byte & 0x0f]));
    }
    any_ = any_ || !piece.empty();
    output.flush();
}

void HexEncoder::finish(ByteSink& out) {
    // Empty input gives empty output, not a lone line end, and clearing any_ keeps a second finish
    // from adding another.
    if (any_) {
        const std::uint8_t lineEnd = '\n';
        out.write({&lineEnd, 1});
        any_ = false;
    }
}

void HexDecoder::put(std::span<const std::uint8_t> piece, ByteSink& out) {
    FilterOutput output(out);
    for (const std::uint8_t character : piece) {
        if (isTextSpace(character)) {
            // Checked before position_ moves on, so the message names the line the lone digit
            // stands on.
            if (halfway_) {
                badText("has a digit without its pair on line " + std::to_string(position_.line()) +
                        ": two digits make each byte");
            }
            position_.advance(character);
            continue;
        }
        const int value = digitValue(character);
        if (value < 0) {
            badText("holds " + describeCharacter(character) + " on line " +
                    std::to_string(position_.line()) +
                    ", which is not a hexadecimal digit (0-9, a-f, A-F)");
        }
        // For "4e" the first digit leaves 4 in high_, and the second gives 4 << 4 | 14, which is
        // 0x4e.
        if (halfway_) {
            output.push(static_cast<std::uint8_t>(high_ << 4 | value));
        } else {
            high_ = static_cast<std::uint8_t>(value);
        }
        halfway_ = !halfway_;
    }
    output.flush();
}

void HexDecoder::finish(ByteSink&) {
    if (halfway_) {
        badText("ends with a digit without its pair: two digits make each byte");
    }
}

}  // namespace morvane::cli
