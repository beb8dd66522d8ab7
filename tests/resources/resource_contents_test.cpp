// The resources the library carries, read back from the loaded module as Windows and the host
// would read them: the About dialog's template, its icon, the version resource and the toolbox
// bitmaps' headers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin/dialog_template.hpp"
#include "standin/loader.hpp"
#include "standin/resource_types.hpp"

namespace {

// Loads the library module, finds resources in it by type and by id or name, and compares their
// bytes with the expected values. The fixture loads the module before each test and frees it
// afterwards, so resource data is read only in between. Multi-byte numbers go through little,
// which starts at the last byte: 0x09 0x04 gives 0x0409 whatever the machine's own byte order. The
// dialog is decoded by readDialogTemplate and the version resource by the recursive
// readVersionNode, while icon and bitmaps are read at fixed offsets.
std::uint32_t little(const BYTE* bytes, int count) {
    std::uint32_t value = 0;
    for (int index = count - 1; index >= 0; --index) {
        value = value << 8 | bytes[index];
    }
    return value;
}

class LibraryResources : public ::testing::Test {
  protected:
    void SetUp() override {
        instance = LoadLibrary(MORVANE_LIBRARY_PATH);
        // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a handle. The
        // fatal assertion keeps the test body from running without a module.
        ASSERT_GE(instance, 32);
    }
    void TearDown() override { FreeLibrary(instance); }

    HINSTANCE instance = 0;
};

TEST_F(LibraryResources, AboutDialogTemplateIsExactlyTheDesignedOne) {
    // A named resource is asked for with id 0 and its name, a numbered one with its id and a null
    // name.
    const ResourceEntry* resource = FindModuleResource(instance, RT_DIALOG, 0, "CipherDlg");
    ASSERT_NE(resource, nullptr);
    const auto dialog = standin::readDialogTemplate(resource->data, resource->size);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->style, 0x90C000C0u);
    EXPECT_EQ(dialog->x, 6);
    EXPECT_EQ(dialog->y, 15);
    EXPECT_EQ(dialog->width, 194);
    EXPECT_EQ(dialog->height, 156);
    EXPECT_EQ(dialog->menu, "");
    EXPECT_EQ(dialog->windowClass, "");
    EXPECT_EQ(dialog->caption, "About Tarnwell/VBX");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->fontFace, "MS Sans Serif");

    struct Expected {
        const char* windowClass;
        WORD id;
        std::int16_t x, y, width, height;
        DWORD style;
        const char* text;  // null: the maker's own notice, any non-empty text
    };
    // The seven STATIC controls share the id 0xFFFF, so controls are matched by position and this
    // order must be the template's. The text "CipherIcon" is the name under which the next test
    // finds the icon group.
    const std::vector<Expected> expected{
        {"BUTTON", 998, 51, 127, 36, 19, 0x50010000, "Help"},
        {"STATIC", 0xFFFF, 33, 10, 126, 10, 0x50020001, "Tarnwell/VBX Encryption Control"},
        {"STATIC", 0xFFFF, 22, 23, 150, 10, 0x50020001, nullptr},
        {"STATIC", 0xFFFF, 14, 81, 18, 20, 0x50000003, "CipherIcon"},
        {"STATIC", 0xFFFF, 14, 38, 159, 10, 0x50020001, nullptr},
        {"STATIC", 0xFFFF, 50, 68, 124, 30, 0x50020000,
         "Add proven, professional data security to your applications with Tarnwell/VBX."},
        {"STATIC", 0xFFFF, 50, 98, 124, 17, 0x50020000,
         "The easiest-to-use data encryption toolkit available."},
        {"STATIC", 0xFFFF, 15, 55, 158, 4, 0x50000004, ""},
        {"BUTTON", 1, 101, 127, 36, 19, 0x50010001, "OK"},
    };
    // Fatal, because the loop indexes the template's items by the length of the expected list.
    ASSERT_EQ(dialog->items.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("control " + std::to_string(index + 1));
        const standin::DialogItemTemplate& item = dialog->items[index];
        EXPECT_EQ(item.windowClass, expected[index].windowClass);
        EXPECT_EQ(item.id, expected[index].id);
        EXPECT_EQ(item.x, expected[index].x);
        EXPECT_EQ(item.y, expected[index].y);
        EXPECT_EQ(item.width, expected[index].width);
        EXPECT_EQ(item.height, expected[index].height);
        EXPECT_EQ(item.style, expected[index].style);
        if (expected[index].text != nullptr) {
            EXPECT_EQ(item.text, expected[index].text);
        } else {
            EXPECT_FALSE(item.text.empty());
        }
    }
}

TEST_F(LibraryResources, IconIsOne32By32ImageIn16Colours) {
    const ResourceEntry* group = FindModuleResource(instance, RT_GROUP_ICON, 0, "CipherIcon");
    ASSERT_NE(group, nullptr);
    // A header of 6 bytes and one directory entry of 14. The offsets below count from the start of
    // the group, so the entry's own fields begin at 6.
    ASSERT_EQ(group->size, 20u);
    EXPECT_EQ(little(group->data + 2, 2), 1u);  // an icon
    EXPECT_EQ(little(group->data + 4, 2), 1u);  // one image
    EXPECT_EQ(group->data[6], 32);
    EXPECT_EQ(group->data[7], 32);
    EXPECT_EQ(group->data[8], 16);
    // Four bits per pixel, which agrees with the 16 colours in the byte at 8.
    EXPECT_EQ(little(group->data + 12, 2), 4u);
    // The entry's last two bytes, at 18, hold the id of the RT_ICON resource with the actual
    // image. The group is only a directory, so the image needs this second lookup.
    const ResourceEntry* image = FindModuleResource(
        instance, RT_ICON, static_cast<WORD>(little(group->data + 18, 2)), nullptr);
    ASSERT_NE(image, nullptr);
    // The directory repeats the image's size, and the two must agree.
    EXPECT_EQ(little(group->data + 14, 4), image->size);
    // Colour rows of 16 bytes and mask rows of 4 bytes, 32 of each, after header and palette.
    ASSERT_EQ(image->size, 40u + 64u + 32u * 16u + 32u * 4u);
    EXPECT_EQ(little(image->data + 4, 4), 32u);
    EXPECT_EQ(little(image->data + 8, 4), 64u);  // colour image and mask
    EXPECT_EQ(little(image->data + 14, 2), 4u);
}

TEST_F(LibraryResources, ToolboxBitmapsAre16ColourDibsOfTheirSizes) {
    const std::map<WORD, std::pair<std::uint32_t, std::uint32_t>> sizes{
        {8000, {28, 28}}, {8001, {28, 28}}, {8003, {28, 28}}, {8006, {28, 22}}};
    for (const auto& [id, size] : sizes) {
        SCOPED_TRACE("bitmap " + std::to_string(id));
        const ResourceEntry* bitmap = FindModuleResource(instance, RT_BITMAP, id, nullptr);
        ASSERT_NE(bitmap, nullptr);
        // Checked before the reads below, which reach into the 40-byte header and the palette of
        // 16 entries of 4 bytes.
        ASSERT_GE(bitmap->size, 40u + 64u);
        EXPECT_EQ(little(bitmap->data, 4), 40u);
        EXPECT_EQ(little(bitmap->data + 4, 4), size.first);
        EXPECT_EQ(little(bitmap->data + 8, 4), size.second);  // positive: rows bottom-up
        EXPECT_EQ(little(bitmap->data + 12, 2), 1u);
        EXPECT_EQ(little(bitmap->data + 14, 2), 4u);
        EXPECT_EQ(little(bitmap->data + 16, 4), 0u);
        // A row of 28 pixels at 4 bits takes 14 bytes and is padded to 16, a multiple of 4. Bitmap
        // 8006 with 22 rows therefore has 40 + 64 + 352 = 456 bytes, the others 552.
        EXPECT_EQ(bitmap->size, 40u + 64u + 16u * size.second);
        // The standard VGA palette: black first, light grey at 7, white last.
        EXPECT_EQ(little(bitmap->data + 40, 4), 0x00000000u);
        EXPECT_EQ(little(bitmap->data + 40 + 7 * 4, 4), 0x00C0C0C0u);
        EXPECT_EQ(little(bitmap->data + 40 + 15 * 4, 4), 0x00FFFFFFu);
    }
    // An id missing from the sequence must give null rather than a neighbouring bitmap.
    EXPECT_EQ(FindModuleResource(instance, RT_BITMAP, 8002, nullptr), nullptr);
}

// The version resource, walked block by block: size, value size, key, value, children.
struct VersionNode {
    std::string key;
    // The raw bytes, including the closing zero where the value is a string.
    std::vector<BYTE> value;
    // A vector may be declared with the type still being defined, which lets a node hold its own
    // kind.
    std::vector<VersionNode> children;
};

// Reads the block at bytes and, through recursion, the blocks nested in it. The size parameter is
// the room the parent has left, while the block's own size field covers its header, key, value and
// children.
VersionNode readVersionNode(const BYTE* bytes, std::size_t size) {
    VersionNode node;
    const std::size_t blockSize = little(bytes, 2);
    const std::size_t valueSize = little(bytes + 2, 2);
    EXPECT_LE(blockSize, size);
    std::size_t at = 4;
    node.key = reinterpret_cast<const char*>(bytes + at);
    at += node.key.size() + 1;
    // Value and children start at multiples of 4 from the start of the block. For the root, 4
    // bytes of sizes and the 16 of "VS_VERSION_INFO" with its zero end at 20, already aligned; its
    // 52-byte value then puts the first child at 72.
    at = (at + 3) / 4 * 4;
    node.value.assign(bytes + at, bytes + at + valueSize);
    at = (at + valueSize + 3) / 4 * 4;
    while (at < blockSize) {
        node.children.push_back(readVersionNode(bytes + at, blockSize - at));
        // A child's size field need not include the padding after it, so the step is rounded up: a
        // child of 17 bytes moves on by 20. After the last child this may pass blockSize, which
        // the loop condition allows for.
        at += (little(bytes + at, 2) + 3) / 4 * 4;
    }
    return node;
}

TEST_F(LibraryResources, VersionResourceHoldsTheDesignedValues) {
    const ResourceEntry* resource = FindModuleResource(instance, RT_VERSION, 1, nullptr);
    ASSERT_NE(resource, nullptr);
    const VersionNode root = readVersionNode(resource->data, resource->size);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52u);
    const BYTE* fixed = root.value.data();
    EXPECT_EQ(little(fixed, 4), 0xFEEF04BDu);
    // Eleven fields from offset 8 fill the 52 bytes exactly. 0x0001000A has 1 in its high half and
    // 10 in its low half, the same version as the "1.10" strings below.
    const std::vector<std::uint32_t> expectedFixed{0x0001000A, 0, 0x0001000A, 0, 0x3F, 0,
                                                   1,          2, 0,          0, 0};
    for (std::size_t index = 0; index < expectedFixed.size(); ++index) {
        EXPECT_EQ(little(fixed + 8 + 4 * index, 4), expectedFixed[index]) << "field " << index;
    }

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& stringInfo = root.children[0];
    EXPECT_EQ(stringInfo.key, "StringFileInfo");
    ASSERT_EQ(stringInfo.children.size(), 1u);
    const VersionNode& table = stringInfo.children[0];
    // Language 0409 and code page 04E4 in hexadecimal, the same pair that the Translation value
    // holds as two numbers.
    EXPECT_EQ(table.key, "040904E4");
    std::map<std::string, std::string> strings;
    for (const VersionNode& entry : table.children) {
        // The next two statements need at least one byte, and the closing zero is what ends the
        // string when it is read from the bytes.
        ASSERT_FALSE(entry.value.empty());
        EXPECT_EQ(entry.value.back(), 0) << entry.key;
        strings[entry.key] = reinterpret_cast<const char*>(entry.value.data());
    }
    // Looking up a missing name adds it with an empty text, so an absent entry fails its check
    // here instead of stopping the test.
    EXPECT_EQ(strings["FileDescription"], "Tarnwell/VBX DES Encryption Control");
    EXPECT_EQ(strings["FileVersion"], "1.10");
    EXPECT_EQ(strings["InternalName"], "MORVANE");
    EXPECT_EQ(strings["OriginalFilename"], "MORVANE.VBX");
    EXPECT_EQ(strings["ProductName"], "Tarnwell/VBX\xAE");
    EXPECT_EQ(strings["ProductVersion"], "1.10");
    EXPECT_FALSE(strings["CompanyName"].empty());
    EXPECT_FALSE(strings["LegalCopyright"].empty());
    EXPECT_FALSE(strings["LegalTrademarks"].empty());
    // Nine names have been looked up by now and are all in the map, so a larger count means the
    // resource has a string not listed above.
    EXPECT_EQ(strings.size(), 9u);

    const VersionNode& varInfo = root.children[1];
    EXPECT_EQ(varInfo.key, "VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(varInfo.children[0].key, "Translation");
    ASSERT_EQ(varInfo.children[0].value.size(), 4u);
    EXPECT_EQ(little(varInfo.children[0].value.data(), 2), 0x0409u);
    EXPECT_EQ(little(varInfo.children[0].value.data() + 2, 2), 0x04E4u);
}

}  // namespace
