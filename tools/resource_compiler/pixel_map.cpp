/*
 * Turns the text of a picture into palette indices, or throws a ToolError with the file and line
 * of the first thing it can't accept. The text is cut into lines, the heading gives the size and a
 * legend from character to index, and then each row is looked up in that legend. The heading has
 * to come first because a row is checked against both the width and the legend. After a normal
 * return the pixel vector holds exactly width times height entries.
 */
#include "tools/resource_compiler/pixel_map.hpp"

#include <map>
#include <sstream>

#include "tools/resource_compiler/tool_error.hpp"

namespace rctool {
namespace {

constexpr int LargestSide = 256;

// A final newline adds no empty line, and one trailing '\r' is dropped, so text with Windows line
// ends gives rows of the same width as text with plain ones.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool isBlankOrComment(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

int parseSide(const std::string& fileName, int line, const std::string& word) {
    std::size_t used = 0;
    int value = 0;
    try {
        // The whole word must be consumed: for '12x' stoi returns 12 with used at 2, not the
        // length 3, so the word is refused. When stoi throws, value is still 0 and fails the range
        // check.
        value = std::stoi(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != word.size() || value < 1 || value > LargestSide) {
        throw ToolError(fileName, line,
                        "picture side '" + word + "' is not a number from 1 to 256");
    }
    return value;
}

using Legend = std::map<char, std::int8_t>;

// size <width> <height>, given once.
void readSize(const std::string& fileName, int lineNumber, std::istringstream& words,
              PixelMap& map) {
    std::string width, height, extra;
    words >> width >> height >> extra;
    // A nonzero width means that a size line was already read, since parseSide never returns less
    // than 1.
    if (map.width != 0 || height.empty() || !extra.empty()) {
        throw ToolError(fileName, lineNumber, "expected one line 'size <width> <height>'");
    }
    map.width = parseSide(fileName, lineNumber, width);
    map.height = parseSide(fileName, lineNumber, height);
}

// legend <character> <colour 0..15> <its name>, or legend <character> transparent in an icon.
void readLegendEntry(const std::string& fileName, int lineNumber, std::istringstream& words,
                     bool allowTransparent, Legend& legend) {
    std::string symbol, colour;
    words >> symbol >> colour;
    std::string name;
    // The rest of the line is taken as one name, so 'dark red' keeps its space; with nothing left,
    // name stays empty.
    std::getline(words >> std::ws, name);
    if (symbol.size() != 1 || symbol[0] == '#') {
        throw ToolError(fileName, lineNumber, "a legend names one character other than '#'");
    }
    if (legend.count(symbol[0]) != 0) {
        throw ToolError(fileName, lineNumber, "character '" + symbol + "' is in the legend twice");
    }
    if (colour == "transparent" && name.empty()) {
        if (!allowTransparent) {
            throw ToolError(fileName, lineNumber, "only an icon has transparent pixels");
        }
        legend[symbol[0]] = TransparentPixel;
        return;
    }
    int number = -1;
    // At most two digits reach stoi, so it can neither throw nor overflow. Other words leave
    // number at -1 and end in the error below; '07' gives 7, and '16' fails the range check.
    if (colour.size() <= 2 && colour.find_first_not_of("0123456789") == std::string::npos &&
        !colour.empty()) {
        number = std::stoi(colour);
    }
    if (number < 0 || number > 15) {
        throw ToolError(fileName, lineNumber,
                        "expected 'legend <character> <colour 0..15> <name>' or "
                        "'legend <character> transparent'");
    }
    // The number alone picks the colour and the name is a cross-check: 'legend r 9 green' fails
    // because entry 9 is red.
    if (name != VgaPalette[static_cast<std::size_t>(number)].name) {
        std::string message = "colour " + colour;
        message += " is ";
        message += VgaPalette[static_cast<std::size_t>(number)].name;
        message += ", not '" + name + "'";
        throw ToolError(fileName, lineNumber, message);
    }
    legend[symbol[0]] = static_cast<std::int8_t>(number);
}

// The lines before 'pixels': the size and the legend, comments and blank lines between them.
// Returns the index of the 'pixels' line.
std::size_t readHeading(const std::string& fileName, const std::vector<std::string>& lines,
                        bool allowTransparent, PixelMap& map, Legend& legend) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int lineNumber = static_cast<int>(index) + 1;
        const std::string& line = lines[index];
        if (isBlankOrComment(line)) {
            continue;
        }
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "pixels") {
            if (map.width == 0) {
                throw ToolError(fileName, lineNumber, "'pixels' before 'size'");
            }
            return index;
        }
        if (keyword == "size") {
            readSize(fileName, lineNumber, words, map);
        } else if (keyword == "legend") {
            readLegendEntry(fileName, lineNumber, words, allowTransparent, legend);
        } else {
            throw ToolError(fileName, lineNumber, "unknown line '" + keyword + "'");
        }
    }
    throw ToolError(fileName, static_cast<int>(lines.size()), "no 'pixels' line");
}

// One row of exactly the map's width, every character in the legend.
void readRow(const std::string& fileName, int lineNumber, const std::string& line,
             const Legend& legend, PixelMap& map) {
    if (static_cast<int>(line.size()) != map.width) {
        throw ToolError(
            fileName, lineNumber,
            "row has " + std::to_string(line.size()) + " pixels, not " + std::to_string(map.width));
    }
    for (int column = 0; column < map.width; ++column) {
        const auto found = legend.find(line[static_cast<std::size_t>(column)]);
        if (found == legend.end()) {
            throw ToolError(fileName, lineNumber,
                            "column " + std::to_string(column + 1) + ": character '" +
                                line[static_cast<std::size_t>(column)] + "' is not in the legend");
        }
        // Appending left to right, with the rows read from the top, puts pixel (x, y) at index y *
        // width + x, where at() looks for it.
        map.pixels.push_back(found->second);
    }
}

}  // namespace

PixelMap readPixelMap(const std::string& fileName, const std::string& text, bool allowTransparent) {
    const std::vector<std::string> lines = splitLines(text);
    PixelMap map;
    Legend legend;
    std::size_t index = readHeading(fileName, lines, allowTransparent, map, legend) + 1;
    for (int row = 0; row < map.height; ++row, ++index) {
        const int lineNumber = static_cast<int>(index) + 1;
        if (index >= lines.size()) {
            throw ToolError(fileName, lineNumber - 1,
                            "picture ends after " + std::to_string(row) + " of " +
                                std::to_string(map.height) + " rows");
        }
        readRow(fileName, lineNumber, lines[index], legend, map);
    }
    for (; index < lines.size(); ++index) {
        // Only empty lines may follow the last row; comments aren't recognised once the rows have
        // begun.
        if (!lines[index].empty()) {
            throw ToolError(fileName, static_cast<int>(index) + 1, "text after the last row");
        }
    }
    return map;
}

}  // namespace rctool
