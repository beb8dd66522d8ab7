/*
 * Converts between 16 hexadecimal digits and 8 key bytes, adjusts or tests the parity of those
 * bytes, and draws random keys. Parsing runs in a fixed order: length first, then isHexKeyText
 * over all 16 characters, then assembly, so assembly never meets a non-digit and a refused text
 * leaves only zeros in the output. makeRandomKey takes its bytes from LibraryRandomSource, whose
 * state moves on with each draw, and uses isWeakKey to reject what it has put together.
 */
#include "instances/key_text.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "instances/random_source.hpp"
#include "record/status_codes.hpp"
#include "secret/secret.hpp"

namespace morvane {

namespace {

// Lies outside the digit values 0 to 15, so it cannot be mistaken for one.
constexpr std::uint8_t NotADigit = 255;
// A random value taken modulo this gives one key byte.
constexpr std::int32_t ByteValues = 256;
constexpr std::array<char, 16> LowerCaseDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

bool hasOddBitCount(std::uint8_t value) {
    return std::popcount(value) % 2 == 1;
}

}  // namespace

std::uint8_t hexDigitValue(char character) {
    const auto code = static_cast<std::uint8_t>(character);
    if (code >= '0' && code <= '9') {
        return static_cast<std::uint8_t>(code - '0');
    }
    if (code >= 'a' && code <= 'f') {
        return static_cast<std::uint8_t>(code - 'a' + 10);
    }
    if (code >= 'A' && code <= 'F') {
        return static_cast<std::uint8_t>(code - 'A' + 10);
    }
    return NotADigit;
}

bool isHexKeyText(const char* text) {
    for (std::size_t position = 0; position < KeyTextDigits; ++position) {
        if (hexDigitValue(text[position]) == NotADigit) {
            return false;
        }
    }
    return true;
}

std::int16_t parseKeyText(const char* text, std::span<std::uint8_t, 8> out) {
    std::fill(out.begin(), out.end(), 0);
    // No text is shorter than 16 characters; it is never read through.
    if (text == nullptr) {
        return ERR_KEY_TOO_SHORT;
    }
    // Counting stops at 16, so a longer text is accepted and its tail is never read.
    std::size_t length = 0;
    while (length < KeyTextDigits && text[length] != '\0') {
        ++length;
    }
    if (length < KeyTextDigits) {
        return ERR_KEY_TOO_SHORT;
    }
    if (!isHexKeyText(text)) {
        return ERR_KEY_NOT_HEX;
    }
    for (std::size_t position = 0; position < KeyTextDigits; ++position) {
        const std::uint8_t digit = hexDigitValue(text[position]);
        const bool highHalf = position % 2 == 0;
        // The OR relies on the zeroing above: for "3A", position 0 puts in 0x30 and position 1
        // adds 0x0A, leaving 0x3A in out[0].
        out[position / 2] |= static_cast<std::uint8_t>(highHalf ? digit << 4 : digit);
    }
    return StatusOk;
}

void formatKeyText(std::span<const std::uint8_t, 8> key, std::span<char, KeyTextBytes> out) {
    for (std::size_t index = 0; index < key.size(); ++index) {
        out[2 * index] = LowerCaseDigits[key[index] >> 4];
        out[2 * index + 1] = LowerCaseDigits[key[index] & 0x0F];
    }
    out[KeyTextDigits] = '\0';
}

void setOddParity(std::span<std::uint8_t, 8> key) {
    for (std::uint8_t& byte : key) {
        // 0x03 has two one-bits and becomes 0x02; 0x02 has one and stays. DES ignores bit 0 of
        // each key byte, so the cipher works as before.
        if (!hasOddBitCount(byte)) {
            byte ^= 0x01;
        }
    }
}

bool hasOddParity(std::span<const std::uint8_t, 8> key) {
    return std::all_of(key.begin(), key.end(), hasOddBitCount);
}

bool isWeakKey(std::span<const std::uint8_t, 8> key) {
    for (const Block& row : WeakKeyTable) {
        if (std::equal(row.begin(), row.end(), key.begin())) {
            return true;
        }
    }
    return false;
}

std::int16_t makeRandomKey(std::uint8_t* out) {
    if (out == nullptr) {
        return ERR_NO_SOURCE;
    }
    // Drawn aside, so that a source that runs dry leaves `out` as it was.
    Secret<Block> keyHeld;
    Block& key = keyHeld.value;
    do {
        for (std::uint8_t& byte : key) {
            const std::optional<std::int32_t> value = LibraryRandomSource.draw();
            if (!value) {
                return ERR_NO_ENTROPY;
            }
            // The draw is one of 2^31 values, which 256 divides evenly, so the modulo favours no
            // byte value.
            byte = static_cast<std::uint8_t>(*value % ByteValues);
        }
    } while (isWeakKey(key));
    std::copy(key.begin(), key.end(), out);
    return StatusOk;
}

}  // namespace morvane
