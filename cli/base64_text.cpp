/*
 * Turns bytes into base64 text and back, in pieces cut at any point. Each direction carries an
 * unfinished group from one put to the next, as held bytes when encoding and as gathered bits when
 * decoding, so the cuts do not change the result. finish has to follow the last put: the encoder
 * writes its partial group and last line feed there, and the decoder refuses a group cut short.
 * Both directions rest on one alphabet, from which the decoding table is built.
 */
#include "cli/base64_text.hpp"

#include <string>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Digit values end at 63, so this mark cannot be taken for one.
constexpr std::uint8_t NotBase64 = 0xff;

constexpr std::array<std::uint8_t, 256> makeValues() {
    std::array<std::uint8_t, 256> values{};
    values.fill(NotBase64);
    for (std::uint8_t value = 0; value < 64; ++value) {
        values[static_cast<std::uint8_t>(Alphabet[value])] = value;
    }
    return values;
}

// One entry for each byte value, so a lookup needs no range check. '=' is marked NotBase64 too, so
// callers test for it separately.
constexpr std::array<std::uint8_t, 256> Values = makeValues();

[[noreturn]] void badText(const std::string& problem) {
    throw ToolError(ExitFailure, "the base64 input " + problem);
}

std::string onLine(std::uint64_t line) {
    return " on line " + std::to_string(line);
}

}  // namespace

bool looksLikeBase64(std::span<const std::uint8_t> start) {
    constexpr std::size_t FewestDigits = 4;
    std::size_t digits = 0;
    for (const std::uint8_t byte : start) {
        const bool digit = Values[byte] != NotBase64;
        // openssl's lines hold no blanks: text with spaces is more likely words.
        const bool other = byte == '=' || byte == '\r' || byte == '\n';
        if (!digit && !other) {
            return false;
        }
        digits += digit ? 1 : 0;
    }
    // Padding and line ends do not count, so empty input or bare line feeds give false.
    return digits >= FewestDigits;
}

// The single byte 0x4D comes as bits 0x4D0000 with count 1: shifts of 18 and 12 give 19 and 16, so
// "TQ==" is written.
void Base64Encoder::group(FilterOutput& output, std::uint32_t bits, std::size_t count) {
    // `count` bytes (1 to 3) in the high bits of 24 give count + 1 characters, then padding.
    for (std::size_t index = 0; index < 4; ++index) {
        output.push(index <= count
                        ? static_cast<std::uint8_t>(Alphabet[(bits >> (18 - 6 * index)) & 0x3f])
                        : static_cast<std::uint8_t>('='));
    }
    lineLength_ += 4;
    // Equality is enough: the length grows by 4 from 0 and 64 is a multiple of 4.
    if (lineLength_ == Base64LineLength) {
        output.push('\n');
        lineLength_ = 0;
    }
}

void Base64Encoder::put(std::span<const std::uint8_t> piece, ByteSink& out) {
    FilterOutput output(out);
    for (const std::uint8_t byte : piece) {
        held_[heldLength_++] = byte;
        if (heldLength_ == 3) {
            group(output, std::uint32_t{held_[0]} << 16 | std::uint32_t{held_[1]} << 8 | held_[2],
                  3);
            heldLength_ = 0;
        }
    }
    output.flush();
}

void Base64Encoder::finish(ByteSink& out) {
    FilterOutput output(out);
    if (heldLength_ > 0) {
        // held_[1] may still hold a byte of an earlier group, so it counts only when filled in
        // this one.
        const std::uint32_t bits =
            std::uint32_t{held_[0]} << 16 | (heldLength_ > 1 ? std::uint32_t{held_[1]} << 8 : 0);
        group(output, bits, heldLength_);
        heldLength_ = 0;
    }
    // A full line already has its line feed, so no empty line follows it.
    if (lineLength_ > 0) {
        output.push('\n');
        lineLength_ = 0;
    }
    output.flush();
}

void Base64Decoder::put(std::span<const std::uint8_t> piece, ByteSink& out) {
    FilterOutput output(out);
    for (const std::uint8_t character : piece) {
        // Skipped before the closed_ test, so line ends may follow the padding.
        if (isTextSpace(character)) {
            position_.advance(character);
            continue;
        }
        if (closed_) {
            badText("goes on after the '=' that ended it" + onLine(position_.line()));
        }
        if (character == '=') {
            // Padding stands only in the last two places of a group: "xx==" or "xxx=".
            if (count_ < 2) {
                badText("has '=' in the middle of its data" + onLine(position_.line()));
            }
            ++padding_;
        } else {
            const std::uint8_t value = Values[character];
            if (value == NotBase64) {
                badText("holds " + describeCharacter(character) + onLine(position_.line()) +
                        ", which is not base64 (A-Z, a-z, 0-9, + and /, with = at the end)");
            }
            if (padding_ > 0) {
                badText("has '=' in the middle of its data" + onLine(position_.line()));
            }
            bits_ |= std::uint32_t{value} << (18 - 6 * count_);
        }
        if (++count_ == 4) {
            // "TQ==" gathers 0x4D0000 with two pads, so one byte, 0x4D, comes out.
            const std::size_t bytes = 3 - padding_;
            for (std::size_t index = 0; index < bytes; ++index) {
                output.push(static_cast<std::uint8_t>(bits_ >> (16 - 8 * index)));
            }
            closed_ = padding_ > 0;
            bits_ = 0;
            count_ = 0;
            padding_ = 0;
        }
    }
    output.flush();
}

void Base64Decoder::finish(ByteSink&) {
    // Empty input passes, as no group was begun.
    if (count_ != 0) {
        badText(
            "ends in the middle of a group of four characters: it is cut short, or its "
            "'=' padding is missing");
    }
}

}  // namespace morvane::cli
