// A picture kept as readable text: one character per pixel, top row first, and a legend that
// names the standard VGA colour each character stands for.
//
//   # comment
//   size <width> <height>
//   legend <character> <colour number 0..15> <standard colour name>
//   legend <character> transparent          (icons only: the window shows through)
//   pixels
//   <height rows of exactly width characters>
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rctool {

// The sixteen colours of the standard VGA palette, in palette order.
struct VgaColour {
    std::string_view name;
    std::uint8_t red, green, blue;
};

constexpr std::array<VgaColour, 16> VgaPalette{{
    {"black", 0x00, 0x00, 0x00},
    {"dark red", 0x80, 0x00, 0x00},
    {"dark green", 0x00, 0x80, 0x00},
    {"dark yellow", 0x80, 0x80, 0x00},
    {"dark blue", 0x00, 0x00, 0x80},
    {"dark magenta", 0x80, 0x00, 0x80},
    {"dark cyan", 0x00, 0x80, 0x80},
    {"light grey", 0xC0, 0xC0, 0xC0},
    {"dark grey", 0x80, 0x80, 0x80},
    {"red", 0xFF, 0x00, 0x00},
    {"green", 0x00, 0xFF, 0x00},
    {"yellow", 0xFF, 0xFF, 0x00},
    {"blue", 0x00, 0x00, 0xFF},
    {"magenta", 0xFF, 0x00, 0xFF},
    {"cyan", 0x00, 0xFF, 0xFF},
    {"white", 0xFF, 0xFF, 0xFF},
}};

constexpr std::int8_t TransparentPixel = -1;

struct PixelMap {
    int width = 0;
    int height = 0;
    std::vector<std::int8_t> pixels;  // row by row from the top: a palette index or Transparent

    std::int8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Reads a pixel map; transparency is refused unless the picture is an icon's.
PixelMap readPixelMap(const std::string& fileName, const std::string& text, bool allowTransparent);

}  // namespace rctool
