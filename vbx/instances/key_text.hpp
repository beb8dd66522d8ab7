// Keys and initialisation vectors as text (16 hexadecimal digits, high half of each byte first),
// and the key checks: odd parity, weak and semi-weak keys, random keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "record/cipher_context.hpp"

namespace morvane {

// The 4 weak and 12 semi-weak DES keys in their odd-parity form; each semi-weak pair is
// rows 2n and 2n+1.
constexpr std::array<Block, 16> WeakKeyTable{{
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
}};

// Digits a key text needs; the characters after them are ignored.
constexpr std::size_t KeyTextDigits = MV_KEY_TEXT_LENGTH;
// What formatKeyText writes: 16 digits and the terminating zero.
constexpr std::size_t KeyTextBytes = KeyTextDigits + 1;

// The value of a hexadecimal digit of either case, or 255 for any other character.
std::uint8_t hexDigitValue(char character);
// True when the first 16 characters of the text are hexadecimal digits. Stops at the first
// character that is not, so it never reads past the terminating zero of a shorter text.
bool isHexKeyText(const char* text);
// Zeroes `out`, then fills it from the first 16 characters of the text. 0; 108 for a text
// shorter than 16 characters (and for no text at all); 109 when one of them is not a digit.
std::int16_t parseKeyText(const char* text, std::span<std::uint8_t, 8> out);
// 16 lower-case digits, two per byte in byte order, and a zero byte.
void formatKeyText(std::span<const std::uint8_t, 8> key, std::span<char, KeyTextBytes> out);

// Flips bit 0 of every byte with an even number of one-bits.
void setOddParity(std::span<std::uint8_t, 8> key);
// True when every byte has an odd number of one-bits.
bool hasOddParity(std::span<const std::uint8_t, 8> key);
// True when the 8 bytes, parity bits included, are a row of WeakKeyTable.
bool isWeakKey(std::span<const std::uint8_t, 8> key);
// Fills 8 bytes at `out` with a key drawn from the library's random source, drawn again while
// it is weak. 0; 103 when `out` is null; 118, with `out` untouched, when the system's entropy
// cannot be read: no key rather than a guessable one.
std::int16_t makeRandomKey(std::uint8_t* out);

}  // namespace morvane
