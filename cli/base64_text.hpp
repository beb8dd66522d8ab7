// Base64 text as `openssl enc -a` writes and reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cli/text_filter.hpp"

namespace morvane::cli {

// Characters in a full line of base64 text, as openssl writes them: 48 bytes of data.
constexpr std::size_t Base64LineLength = 64;

// Whether bytes look like the start of base64 text: letters, digits, '+', '/', '=' padding and
// line ends only, with a few letters or digits among them. Cipher text almost never does.
bool looksLikeBase64(std::span<const std::uint8_t> start);

// Writes lines of 64 characters, each ended by a line feed; the last line is shorter when the
// data ends inside it, and ends with '=' padding to a whole group of four characters. No data
// gives no text at all.
class Base64Encoder : public TextFilter {
  public:
    void put(std::span<const std::uint8_t> piece, ByteSink& out) override;
    void finish(ByteSink& out) override;

  private:
    void group(FilterOutput& output, std::uint32_t bits, std::size_t count);

    std::array<std::uint8_t, 3> held_{};
    std::size_t heldLength_ = 0;
    std::size_t lineLength_ = 0;
};

// Reads base64 text with lines of any length, white space anywhere (space, tab, carriage
// return, line feed), and '=' padding closing the last group of four. Anything else (another
// character, '=' inside the data, text after the padding, a last group cut short) is refused
// with the line where it stands.
class Base64Decoder : public TextFilter {
  public:
    void put(std::span<const std::uint8_t> piece, ByteSink& out) override;
    void finish(ByteSink& out) override;

  private:
    std::uint32_t bits_ = 0;
    std::size_t count_ = 0;    // characters of the current group seen, padding included
    std::size_t padding_ = 0;  // '=' characters in the current group
    bool closed_ = false;      // a group closed by padding ended the data
    TextPosition position_;
};

}  // namespace morvane::cli
