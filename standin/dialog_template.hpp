// The dialog builder's reader of a dialog template resource, in the 16-bit layout: style (32
// bits), item count (8), x, y, cx, cy (16 each), menu name, class name, caption, then with
// DS_SETFONT a point size (16) and a face name; each item: x, y, cx, cy, id (16 each), style
// (32), the class as one byte of 0x80 and above (0x80 button, 0x81 edit, 0x82 static, 0x83 list
// box, 0x84 scroll bar, 0x85 combo box) or a name, the text, and a count of creation bytes
// that follow. Names and texts end in a zero byte; a name that starts with 0xFF is a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/win_types.hpp"

namespace standin {

constexpr DWORD DialogSetFontStyle = 0x00000040;  // DS_SETFONT

struct DialogItemTemplate {
    std::int16_t x, y, width, height;  // dialog units
    WORD id;
    DWORD style;
    std::string windowClass;  // "BUTTON", "STATIC", ... for the one-byte classes
    std::string text;
};

struct DialogTemplate {
    DWORD style;
    std::int16_t x, y, width, height;  // dialog units
    std::string menu;
    std::string windowClass;
    std::string caption;
    WORD pointSize = 0;  // with DS_SETFONT only
    std::string fontFace;
    std::vector<DialogItemTemplate> items;
};

// The template, or nothing when the bytes end early or hold what the layout does not allow.
std::optional<DialogTemplate> readDialogTemplate(const BYTE* bytes, DWORD size);

}  // namespace standin
