// A PE DLL's exports: the names of its export directory and the ordinals they have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/control/export_table.hpp"

namespace {

// Offsets and sizes of the PE/COFF format.
constexpr std::size_t NewHeaderOffsetAt = 0x3c;
constexpr std::uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr std::size_t CoffHeaderSize = 20;
constexpr std::size_t SectionCountAt = 2;
constexpr std::size_t OptionalHeaderSizeAt = 16;
constexpr std::uint16_t Pe32Magic = 0x10b;
constexpr std::uint16_t Pe32PlusMagic = 0x20b;
constexpr std::size_t Pe32DirectoriesAt = 96;
constexpr std::size_t Pe32PlusDirectoriesAt = 112;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t SectionVirtualSizeAt = 8;
constexpr std::size_t SectionAddressAt = 12;
constexpr std::size_t SectionRawSizeAt = 16;
constexpr std::size_t SectionRawAt = 20;
constexpr std::size_t OrdinalBaseAt = 16;
constexpr std::size_t NameCountAt = 24;
constexpr std::size_t NameTableAt = 32;
constexpr std::size_t OrdinalTableAt = 36;

// The file's bytes, read once and then addressed by file offset. A file that cannot be opened
// leaves them empty, which the size check in readExportTable reports.
class Image {
  public:
    explicit Image(const std::string& path) {
        std::ifstream input(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    }

    // Copies the bytes in the machine's own order, so the little-endian fields of a PE file come
    // out right on a little-endian machine. A read past the end reports a failure and gives zero,
    // with which the caller carries on.
    template <typename Value>
    Value at(std::size_t offset) {
        Value value{};
        if (offset + sizeof(value) > bytes_.size()) {
            ADD_FAILURE() << "read past the end of the file";
            return value;
        }
        std::memcpy(&value, bytes_.data() + offset, sizeof(value));
        return value;
    }

    // Stops at a zero byte or at the end of the file; an offset beyond the end gives an empty text
    // and no failure.
    std::string textAt(std::size_t offset) {
        std::string text;
        while (offset < bytes_.size() && bytes_[offset] != '\0') {
            text += bytes_[offset++];
        }
        return text;
    }

    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<char> bytes_;
};

}  // namespace

// Goes from header to header, as each one's place depends on the one before: the field at 0x3c
// leads to the signature, then come the COFF header, the optional header and the section table.
ExportTable readExportTable(const std::string& path) {
    Image image(path);
    ExportTable table;
    // 0x3c is 60, so the file needs at least 64 bytes for the four read next.
    if (image.size() < NewHeaderOffsetAt + sizeof(std::uint32_t)) {
        ADD_FAILURE() << path << " is not a PE file";
        return table;
    }
    const auto header = image.at<std::uint32_t>(NewHeaderOffsetAt);
    if (image.at<std::uint32_t>(header) != PeSignature) {
        ADD_FAILURE() << path << " is not a PE file";
        return table;
    }
    const std::size_t coff = header + sizeof(PeSignature);
    const auto sectionCount = image.at<std::uint16_t>(coff + SectionCountAt);
    const auto optionalSize = image.at<std::uint16_t>(coff + OptionalHeaderSizeAt);
    const std::size_t optional = coff + CoffHeaderSize;
    const auto magic = image.at<std::uint16_t>(optional);
    if (magic != Pe32Magic && magic != Pe32PlusMagic) {
        ADD_FAILURE() << path << " has an optional header of unknown kind";
        return table;
    }
    const std::size_t directories =
        optional + (magic == Pe32Magic ? Pe32DirectoriesAt : Pe32PlusDirectoriesAt);
    // The export directory is the first entry of the directories, so its address stands at their
    // very start.
    const auto exportAddress = image.at<std::uint32_t>(directories);
    // The size comes from the COFF header, since the optional header's length varies with its
    // number of directories.
    const std::size_t sections = optional + optionalSize;

    // Relative virtual addresses to offsets in the file, through the section table.
    const auto fileOffset = [&](std::uint32_t address) -> std::size_t {
        for (std::size_t index = 0; index < sectionCount; ++index) {
            const std::size_t section = sections + index * SectionHeaderSize;
            const auto start = image.at<std::uint32_t>(section + SectionAddressAt);
            // The larger size counts, as a section can be longer in memory than in the file, or
            // padded in the file.
            const auto length = std::max(image.at<std::uint32_t>(section + SectionVirtualSizeAt),
                                         image.at<std::uint32_t>(section + SectionRawSizeAt));
            if (address >= start && address < start + length) {
                // With a section at address 0x2000 and its data at 0x600, address 0x2010 becomes
                // offset 0x610.
                return image.at<std::uint32_t>(section + SectionRawAt) + (address - start);
            }
        }
        ADD_FAILURE() << "address " << address << " lies in no section";
        return 0;
    };

    // Set before the early return, so a DLL without exports has an empty map, not a missing one.
    table.byOrdinal.emplace();
    if (exportAddress == 0) {
        return table;
    }
    const std::size_t exports = fileOffset(exportAddress);
    const auto base = image.at<std::uint32_t>(exports + OrdinalBaseAt);
    const auto nameCount = image.at<std::uint32_t>(exports + NameCountAt);
    const std::size_t names = fileOffset(image.at<std::uint32_t>(exports + NameTableAt));
    const std::size_t ordinals = fileOffset(image.at<std::uint32_t>(exports + OrdinalTableAt));
    for (std::uint32_t index = 0; index < nameCount; ++index) {
        const std::string name = image.textAt(
            fileOffset(image.at<std::uint32_t>(names + index * sizeof(std::uint32_t))));
        // This table runs parallel to the names and leaves out the base: base 1 and entry 4 make
        // ordinal 5.
        const auto ordinal = image.at<std::uint16_t>(ordinals + index * sizeof(std::uint16_t));
        table.names.insert(name);
        (*table.byOrdinal)[static_cast<int>(base + ordinal)] = name;
    }
    return table;
}
