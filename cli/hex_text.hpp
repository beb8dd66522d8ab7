// Data as hexadecimal text, as old programs kept it in INI files and database fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/text_filter.hpp"

namespace morvane::cli {

// Writes two lower-case digits a byte, the high half first, all on one line ended by a line
// feed, as one INI value or database field holds it. No data gives no text at all.
class HexEncoder : public TextFilter {
  public:
    void put(std::span<const std::uint8_t> piece, ByteSink& out) override;
    void finish(ByteSink& out) override;

  private:
    bool any_ = false;
};

// Reads digits of either case, two a byte, with white space (space, tab, carriage return,
// line feed) anywhere between bytes. Anything else (another character, a digit without its
// pair) is refused with the line where it stands.
class HexDecoder : public TextFilter {
  public:
    void put(std::span<const std::uint8_t> piece, ByteSink& out) override;
    void finish(ByteSink& out) override;

  private:
    std::uint8_t high_ = 0;
    bool halfway_ = false;  // the high digit of a byte is read, its low digit is not
    TextPosition position_;
};

}  // namespace morvane::cli
