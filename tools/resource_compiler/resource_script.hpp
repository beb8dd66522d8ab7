// What a resource script says, statement by statement, before anything is encoded. Only the
// statements this library's script uses are understood: BITMAP, ICON, DIALOG (with CONTROL
// items) and VERSIONINFO.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rctool {

// A resource's name: a number, or an upper-cased name as the resource compiler stores it.
struct ResourceName {
    std::uint16_t id = 0;
    std::string name;  // empty when the resource is known by number
};

struct PictureStatement {
    ResourceName name;
    std::string path;  // the pixel map, relative to the script
    int line = 0;
};

struct DialogItem {
    std::string text;
    std::int16_t id = 0;
    std::string windowClass;  // as written: "BUTTON", "STATIC", ...
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    int line = 0;
};

struct DialogStatement {
    ResourceName name;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = 0;
    std::string caption;
    std::optional<std::uint16_t> fontPoints;
    std::string fontFace;
    std::vector<DialogItem> items;
    int line = 0;
};

// A VERSIONINFO block: a key with either a text value, a list of 16-bit words, or child blocks.
struct VersionBlock {
    std::string key;
    std::optional<std::string> text;
    std::vector<std::uint16_t> words;
    std::vector<VersionBlock> children;
};

struct VersionStatement {
    ResourceName name;
    std::uint32_t fileVersionMs = 0, fileVersionLs = 0;
    std::uint32_t productVersionMs = 0, productVersionLs = 0;
    std::uint32_t flagsMask = 0, flags = 0, operatingSystem = 0, fileType = 0, fileSubtype = 0;
    std::vector<VersionBlock> blocks;
    int line = 0;
};

struct ResourceScript {
    std::vector<PictureStatement> bitmaps;
    std::vector<PictureStatement> icons;
    std::vector<DialogStatement> dialogs;
    std::vector<VersionStatement> versions;
};

ResourceScript parseResourceScript(const std::string& fileName, const std::string& text);

}  // namespace rctool
