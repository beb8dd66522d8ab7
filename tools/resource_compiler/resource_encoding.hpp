// The binary forms of the resources, little-endian, as a 16-bit Windows module carries them:
//
// Bitmap: a packed 16-colour DIB: BITMAPINFOHEADER (40 bytes), 16 RGBQUAD entries (the VGA
//   palette), then the rows bottom-up, 4 bits a pixel (left pixel in the high half), each row
//   padded to 4 bytes.
// Icon image: the same header with twice the height, the palette, the colour rows and then the
//   1-bit AND mask rows (1 where the window shows through), both bottom-up and 4-byte padded.
// Icon group: reserved 0, type 1, count 1, then one entry: width, height, colour count 16,
//   reserved, planes 1, bits 4, image size (32 bits), image number (16 bits).
// Dialog template: style (32), item count (8), x, y, cx, cy (16 each), menu name "", class
//   name "", caption, then with DS_SETFONT the point size (16) and the face name; every item:
//   x, y, cx, cy, id (16 each), style (32), the class as one byte (0x80 button, 0x82 static,
//   ...) or a name, the text, and a creation-data count (8, always 0). Texts end in a zero.
// Version: nested blocks of size (16, the whole block), value size (16), key text, padding to
//   4 bytes, value, padding to 4 bytes, child blocks. The root's value is VS_FIXEDFILEINFO.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/resource_compiler/pixel_map.hpp"
#include "tools/resource_compiler/resource_script.hpp"

namespace rctool {

using Bytes = std::vector<std::uint8_t>;

Bytes encodeBitmap(const PixelMap& picture);
Bytes encodeIconImage(const PixelMap& picture);
Bytes encodeIconGroup(const PixelMap& picture, std::uint32_t imageSize, std::uint16_t imageId);
Bytes encodeDialog(const DialogStatement& dialog);
Bytes encodeVersion(const VersionStatement& version);

}  // namespace rctool
