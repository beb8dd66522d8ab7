// make_resources: the build's resource compiler. Reads a resource script and the pixel maps it
// names, and writes a C++ source that holds every resource in its binary form together with
// the module's resource table (morvane::ModuleResources), plus a depfile naming what it read.
//
//   make_resources <script.rc> <output.cpp> <output.d>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/resource_types.hpp"
#include "tools/resource_compiler/pixel_map.hpp"
#include "tools/resource_compiler/resource_encoding.hpp"
#include "tools/resource_compiler/resource_script.hpp"
#include "tools/resource_compiler/tool_error.hpp"

namespace {

using rctool::Bytes;

struct BuiltResource {
    WORD type;
    rctool::ResourceName name;
    Bytes bytes;
};

std::string readWholeFile(const std::filesystem::path& path, const std::string& quotedFrom,
                          int line) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        throw rctool::ToolError(quotedFrom, line, "cannot read " + path.string());
    }
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

std::string typeName(WORD type) {
    switch (type) {
        case RT_BITMAP:
            return "RT_BITMAP";
        case RT_ICON:
            return "RT_ICON";
        case RT_DIALOG:
            return "RT_DIALOG";
        case RT_GROUP_ICON:
            return "RT_GROUP_ICON";
        default:
            return "RT_VERSION";
    }
}

std::string emitSource(const std::vector<BuiltResource>& resources, const std::string& scriptName) {
    std::ostringstream out;
    out << "// Made by make_resources from " << scriptName << ". Do not edit: change the script\n"
        << "// or the pixel maps it names.\n"
        << "#include \"standin/resource_types.hpp\"\n"
        << "#include \"resources/module_resources.hpp\"\n\n"
        << "namespace morvane {\nnamespace {\n\n";
    for (std::size_t index = 0; index < resources.size(); ++index) {
        out << "alignas(4) constexpr BYTE Resource" << index << "[" << resources[index].bytes.size()
            << "] = {";
        const Bytes& bytes = resources[index].bytes;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            out << (at % 16 == 0 ? "\n    " : " ") << "0x" << std::hex
                << static_cast<unsigned>(bytes[at]) / 16 << static_cast<unsigned>(bytes[at]) % 16
                << std::dec << ",";
        }
        out << "\n};\n\n";
    }
    out << "}  // namespace\n\nextern const ResourceEntry ModuleResources[] = {\n";
    for (std::size_t index = 0; index < resources.size(); ++index) {
        const BuiltResource& resource = resources[index];
        out << "    {" << typeName(resource.type) << ", " << resource.name.id << ", ";
        if (resource.name.name.empty()) {
            out << "nullptr";
        } else {
            out << "\"" << resource.name.name << "\"";
        }
        out << ", Resource" << index << ", sizeof(Resource" << index << ")},\n";
    }
    out << "};\nextern const WORD ModuleResourceCount = " << resources.size()
        << ";\n\n}  // namespace morvane\n";
    return out.str();
}

// A depfile line, with the spaces in paths escaped as make and ninja expect.
std::string depfileLine(const std::string& target, const std::vector<std::string>& inputs) {
    const auto escaped = [](const std::string& path) {
        std::string result;
        for (const char character : path) {
            if (character == ' ') {
                result += '\\';
            }
            result += character;
        }
        return result;
    };
    std::string line = escaped(target) + ":";
    for (const std::string& input : inputs) {
        line += ' ';
        line += escaped(input);
    }
    return line + "\n";
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << content;
    if (!output.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount != 4) {
        std::cerr << "usage: make_resources <script.rc> <output.cpp> <output.d>\n";
        return 2;
    }
    const std::filesystem::path scriptPath = std::filesystem::absolute(arguments[1]);
    const std::string scriptName = arguments[1];
    try {
        const std::string scriptText = readWholeFile(scriptPath, scriptName, 0);
        const rctool::ResourceScript script = rctool::parseResourceScript(scriptName, scriptText);
        std::vector<std::string> inputs{scriptPath.string()};
        std::vector<BuiltResource> built;

        const auto readPicture = [&](const rctool::PictureStatement& statement, bool icon) {
            const std::filesystem::path path = scriptPath.parent_path() / statement.path;
            inputs.push_back(path.string());
            const std::string text = readWholeFile(path, scriptName, statement.line);
            return rctool::readPixelMap(statement.path, text, icon);
        };

        for (const rctool::PictureStatement& bitmap : script.bitmaps) {
            built.push_back(
                {RT_BITMAP, bitmap.name, rctool::encodeBitmap(readPicture(bitmap, false))});
        }
        // Each icon is an image numbered from 1 and a group under the icon's own name.
        WORD nextImage = 1;
        for (const rctool::PictureStatement& icon : script.icons) {
            const rctool::PixelMap picture = readPicture(icon, true);
            if (picture.width > 255 || picture.height > 255) {
                throw rctool::ToolError(scriptName, icon.line,
                                        "an icon is at most 255 pixels a side");
            }
            Bytes image = rctool::encodeIconImage(picture);
            const auto imageSize = static_cast<std::uint32_t>(image.size());
            built.push_back({RT_ICON, rctool::ResourceName{nextImage, ""}, std::move(image)});
            built.push_back(
                {RT_GROUP_ICON, icon.name, rctool::encodeIconGroup(picture, imageSize, nextImage)});
            ++nextImage;
        }
        for (const rctool::DialogStatement& dialog : script.dialogs) {
            built.push_back({RT_DIALOG, dialog.name, rctool::encodeDialog(dialog)});
        }
        for (const rctool::VersionStatement& version : script.versions) {
            built.push_back({RT_VERSION, version.name, rctool::encodeVersion(version)});
        }
        if (built.empty()) {
            throw rctool::ToolError(scriptName, 1, "the script defines no resources");
        }
        writeFile(arguments[2], emitSource(built, scriptPath.filename().string()));
        writeFile(arguments[3], depfileLine(arguments[2], inputs));
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
