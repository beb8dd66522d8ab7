/*
 * Quotes only the characters 0x21 to 0x7e, so that a space shows up as byte 0x20.
 */
#include "cli/text_filter.hpp"

#include <cstdio>

namespace morvane::cli {

std::string describeCharacter(std::uint8_t character) {
    if (character >= 0x21 && character < 0x7f) {
        return std::string("'") + static_cast<char>(character) + "'";
    }
    char value[16];
    std::snprintf(value, sizeof value, "byte 0x%02x", character);
    return value;
}

}  // namespace morvane::cli
