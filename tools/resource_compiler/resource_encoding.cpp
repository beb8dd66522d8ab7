/*
 * Turns parsed statements and pictures into the byte layouts of Windows resources. Each encoder
 * appends its fields in order to a Writer of its own and moves the bytes out at the end; the icon
 * encoder shares the header, palette and colour rows with the bitmap encoder and adds the mask.
 * Version blocks are written recursively, each size being patched in once the children are out.
 * Fields are narrowed with plain casts, so ranges have to be checked beforehand, as the script
 * parser does for coordinates and the number of controls.
 */
#include "tools/resource_compiler/resource_encoding.hpp"

#include <array>
#include <string>
#include <string_view>

namespace rctool {
namespace {

class Writer {
  public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void word(std::uint16_t value) {
        byte(static_cast<std::uint8_t>(value & 0xFF));
        byte(static_cast<std::uint8_t>(value >> 8));
    }
    void dword(std::uint32_t value) {
        word(static_cast<std::uint16_t>(value & 0xFFFF));
        word(static_cast<std::uint16_t>(value >> 16));
    }
    void text(std::string_view value) {
        for (const char character : value) {
            byte(static_cast<std::uint8_t>(character));
        }
        byte(0);
    }
    void padTo4() {
        while (bytes_.size() % 4 != 0) {
            byte(0);
        }
    }
    void append(const Bytes& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    // Overwrites two bytes that were already written; the buffer doesn't grow, so offset + 1 must
    // be below size().
    void putWordAt(std::size_t offset, std::uint16_t value) {
        bytes_[offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::size_t size() const { return bytes_.size(); }
    // Moves the buffer out, so this has to be the last call on a writer.
    Bytes take() { return std::move(bytes_); }

  private:
    Bytes bytes_;
};

constexpr std::uint32_t InfoHeaderSize = 40;
constexpr std::uint16_t ColourBits = 4;

// Rounds the row's bits up to whole 32-bit units. Width 9 has 36 bits: (36 + 31) / 32 = 2 units,
// which is 8 bytes.
std::uint32_t colourRowBytes(int width) {
    return (static_cast<std::uint32_t>(width) * 4 + 31) / 32 * 4;
}
std::uint32_t maskRowBytes(int width) {
    return (static_cast<std::uint32_t>(width) + 31) / 32 * 4;
}

void writeInfoHeader(Writer& out, int width, int height, std::uint32_t imageSize) {
    out.dword(InfoHeaderSize);
    out.dword(static_cast<std::uint32_t>(width));
    out.dword(static_cast<std::uint32_t>(height));
    out.word(1);  // planes
    out.word(ColourBits);
    out.dword(0);  // no compression
    out.dword(imageSize);
    out.dword(0);  // pixels per metre, x and y: unstated
    out.dword(0);
    out.dword(0);  // colours used: all 16
    out.dword(0);  // colours important: all
}

void writePalette(Writer& out) {
    for (const VgaColour& colour : VgaPalette) {
        out.byte(colour.blue);
        out.byte(colour.green);
        out.byte(colour.red);
        out.byte(0);
    }
}

// Takes the pixels in pairs, the even column in the high half of the byte: colours 9 and 4 side by
// side give 0x94. With an odd width the last low half is 0.
void writeColourRows(Writer& out, const PixelMap& picture) {
    for (int row = picture.height - 1; row >= 0; --row) {
        std::uint32_t written = 0;
        for (int column = 0; column < picture.width; column += 2) {
            const auto colourAt = [&](int x) -> std::uint8_t {
                if (x >= picture.width) {
                    return 0;
                }
                const std::int8_t pixel = picture.at(x, row);
                // A transparent pixel gets colour 0, black, because Windows applies the colours by
                // XOR after the AND mask, and black then leaves the background as it is.
                return pixel == TransparentPixel ? 0 : static_cast<std::uint8_t>(pixel);
            };
            out.byte(static_cast<std::uint8_t>(colourAt(column) << 4 | colourAt(column + 1)));
            ++written;
        }
        // Width 9 gives 5 bytes of pixels, so 3 zeros fill the row to 8.
        for (; written < colourRowBytes(picture.width); ++written) {
            out.byte(0);
        }
    }
}

void writeMaskRows(Writer& out, const PixelMap& picture) {
    for (int row = picture.height - 1; row >= 0; --row) {
        for (std::uint32_t byteIndex = 0; byteIndex < maskRowBytes(picture.width); ++byteIndex) {
            std::uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // The highest bit is the leftmost pixel: column 8 is 0x80 in byte 1. Columns past
                // the width, up to the padded end of the row, stay 0.
                const int column = static_cast<int>(byteIndex) * 8 + bit;
                if (column < picture.width && picture.at(column, row) == TransparentPixel) {
                    bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
                }
            }
            out.byte(bits);
        }
    }
}

// The one-byte codes of the predefined control classes; any other class goes by name.
std::uint8_t predefinedClass(const std::string& name) {
    // BUTTON gives 0x80, STATIC 0x82 and COMBOBOX 0x85. No class has code 0, which leaves 0 free
    // to mean a class written by name. The comparison is exact, so the name must already be in
    // upper case.
    constexpr std::array<std::string_view, 6> Classes{"BUTTON",  "EDIT",      "STATIC",
                                                      "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    for (std::size_t index = 0; index < Classes.size(); ++index) {
        if (Classes[index] == name) {
            return static_cast<std::uint8_t>(0x80 + index);
        }
    }
    return 0;
}

constexpr std::uint32_t DsSetFont = 0x00000040;

void writeVersionBlock(Writer& out, const std::string& key, const Bytes& value,
                       const std::vector<VersionBlock>& children);

// A text's terminating zero counts towards the value size, so '1.0' takes 4 bytes. A block with
// neither text nor words gives an empty value.
Bytes blockValue(const VersionBlock& block) {
    Writer value;
    if (block.text) {
        value.text(*block.text);
    } else {
        for (const std::uint16_t word : block.words) {
            value.word(word);
        }
    }
    return value.take();
}

void writeVersionBlock(Writer& out, const std::string& key, const Bytes& value,
                       const std::vector<VersionBlock>& children) {
    const std::size_t start = out.size();
    out.word(0);  // the block's size, filled in below
    out.word(static_cast<std::uint16_t>(value.size()));
    out.text(key);
    // padTo4 counts from the start of the buffer, which also aligns within the block because each
    // block starts on a multiple of 4: the root at 0, a child after the padding before it.
    out.padTo4();
    out.append(value);
    out.padTo4();
    for (const VersionBlock& child : children) {
        writeVersionBlock(out, child.key, blockValue(child), child.children);
    }
    // The size takes in the padding and all the children. The root has 4 bytes of sizes, 16 of key
    // and 52 of value, so it measures 72 before any child is added.
    out.putWordAt(start, static_cast<std::uint16_t>(out.size() - start));
}

}  // namespace

Bytes encodeBitmap(const PixelMap& picture) {
    Writer out;
    writeInfoHeader(out, picture.width, picture.height,
                    colourRowBytes(picture.width) * static_cast<std::uint32_t>(picture.height));
    writePalette(out);
    writeColourRows(out, picture);
    return out.take();
}

Bytes encodeIconImage(const PixelMap& picture) {
    Writer out;
    const auto height = static_cast<std::uint32_t>(picture.height);
    // The header's height counts colour rows and mask rows, while the image size uses their real
    // lengths: 32 by 32 pixels give (16 + 4) * 32 = 640 bytes.
    writeInfoHeader(out, picture.width, picture.height * 2,
                    (colourRowBytes(picture.width) + maskRowBytes(picture.width)) * height);
    writePalette(out);
    writeColourRows(out, picture);
    writeMaskRows(out, picture);
    return out.take();
}

Bytes encodeIconGroup(const PixelMap& picture, std::uint32_t imageSize, std::uint16_t imageId) {
    Writer out;
    out.word(0);  // reserved
    out.word(1);  // an icon, not a cursor
    out.word(1);  // one image
    out.byte(static_cast<std::uint8_t>(picture.width));
    out.byte(static_cast<std::uint8_t>(picture.height));
    out.byte(16);  // colours
    out.byte(0);
    out.word(1);  // planes
    out.word(ColourBits);
    out.dword(imageSize);
    out.word(imageId);
    return out.take();
}

Bytes encodeDialog(const DialogStatement& dialog) {
    Writer out;
    out.dword(dialog.style);
    out.byte(static_cast<std::uint8_t>(dialog.items.size()));
    out.word(static_cast<std::uint16_t>(dialog.x));
    out.word(static_cast<std::uint16_t>(dialog.y));
    out.word(static_cast<std::uint16_t>(dialog.width));
    out.word(static_cast<std::uint16_t>(dialog.height));
    out.text("");  // no menu
    out.text("");  // the system's dialog class
    out.text(dialog.caption);
    // fontPoints is dereferenced on the strength of this bit alone; the parser makes sure that the
    // bit is set exactly when a FONT statement was given.
    if ((dialog.style & DsSetFont) != 0) {
        out.word(*dialog.fontPoints);
        out.text(dialog.fontFace);
    }
    for (const DialogItem& item : dialog.items) {
        out.word(static_cast<std::uint16_t>(item.x));
        out.word(static_cast<std::uint16_t>(item.y));
        out.word(static_cast<std::uint16_t>(item.width));
        out.word(static_cast<std::uint16_t>(item.height));
        out.word(static_cast<std::uint16_t>(item.id));
        out.dword(item.style);
        if (const std::uint8_t code = predefinedClass(item.windowClass); code != 0) {
            out.byte(code);
        } else {
            out.text(item.windowClass);
        }
        out.text(item.text);
        out.byte(0);  // no creation data
    }
    return out.take();
}

Bytes encodeVersion(const VersionStatement& version) {
    constexpr std::uint32_t Signature = 0xFEEF04BD;
    constexpr std::uint32_t StructureVersion = 0x00010000;
    Writer fixed;
    fixed.dword(Signature);
    fixed.dword(StructureVersion);
    fixed.dword(version.fileVersionMs);
    fixed.dword(version.fileVersionLs);
    fixed.dword(version.productVersionMs);
    fixed.dword(version.productVersionLs);
    fixed.dword(version.flagsMask);
    fixed.dword(version.flags);
    fixed.dword(version.operatingSystem);
    fixed.dword(version.fileType);
    fixed.dword(version.fileSubtype);
    fixed.dword(0);  // date, high and low
    fixed.dword(0);
    Writer out;
    writeVersionBlock(out, "VS_VERSION_INFO", fixed.take(), version.blocks);
    return out.take();
}

}  // namespace rctool
