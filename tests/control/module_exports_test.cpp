// The library exports exactly what its module definition names, and the module definition is
// the one the library has always had: name, description, segments, heap and export ordinals.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/export_table.hpp"

namespace {

// Reads a module definition file into statements, exports keyed by ordinal and export attributes,
// and checks it from two sides. One test compares the parsed contents with literal tables, and the
// other compares the names and ordinals with the export table read from the built library. Each
// test parses the file afresh, so they share no state and can run in any order.
struct ModuleDefinition {
    std::map<std::string, std::string> statements;  // LIBRARY, DESCRIPTION, ... and the rest
    std::map<int, std::string> exportsByOrdinal;
    std::vector<std::string> exportAttributes;  // what follows each export's ordinal
};

// Uses EXPECT because gtest's ASSERT macros need a void function. A file that cannot be opened
// therefore still returns an empty definition.
ModuleDefinition readModuleDefinition(const std::string& path) {
    std::ifstream input(path);
    EXPECT_TRUE(input) << path;
    ModuleDefinition definition;
    bool inExports = false;
    std::string line;
    while (std::getline(input, line)) {
        if (line.empty() || line[0] == ';') {
            continue;
        }
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.empty()) {
            continue;
        }
        // Text in the first column starts a statement, and any statement but EXPORTS ends the
        // export list; indented lines are entries of that list.
        if (line[0] != ' ' && line[0] != '\t') {
            inExports = first == "EXPORTS";
            std::string rest;
            // For EXPORTS nothing follows the keyword, so the read fails and rest stays empty,
            // which matches the expected "".
            std::getline(words >> std::ws, rest);
            EXPECT_EQ(definition.statements.count(first), 0u) << first << " given twice";
            definition.statements[first] = rest;
            continue;
        }
        EXPECT_TRUE(inExports) << "indented line outside EXPORTS: " << line;
        std::string ordinal, attribute;
        words >> ordinal >> attribute;
        EXPECT_EQ(ordinal[0], '@') << line;
        // Drops the '@', so "@11" is filed under 11.
        const int number = std::stoi(ordinal.substr(1));
        EXPECT_EQ(definition.exportsByOrdinal.count(number), 0u) << "ordinal used twice";
        definition.exportsByOrdinal[number] = first;
        // Pushed for each entry, even with no attribute, so a missing one arrives as an empty
        // string and fails the RESIDENTNAME check.
        definition.exportAttributes.push_back(attribute);
    }
    return definition;
}

TEST(ModuleDefinition, IsTheLibrarysOwn) {
    const ModuleDefinition definition = readModuleDefinition(MORVANE_DEF_PATH);
    const std::map<std::string, std::string> expectedStatements{
        {"LIBRARY", "MORVANE"},
        {"DESCRIPTION", "'Visual Basic Cipher Custom Control'"},
        {"EXETYPE", "WINDOWS 3.10"},
        {"CODE", "PRELOAD FIXED"},
        {"DATA", "PRELOAD MOVEABLE SINGLE"},
        {"HEAPSIZE", "2048"},
        {"EXPORTS", ""},
    };
    EXPECT_EQ(definition.statements, expectedStatements);
    // Ordinal 10 is a gap that belongs to the expected layout; closing it would renumber later
    // exports and fail here.
    const std::map<int, std::string> expectedExports{
        {1, "WEP"},
        {2, "CIPHERDLGPROC"},
        {3, "MVDECRYPTSTRING"},
        {4, "CIPHERPOPUPWNDPROC"},
        {5, "CIPHERCTLPROC"},
        {6, "MVRESET"},
        {7, "MVWEAKKEYCH"},
        {8, "MVDECRYPTBUFFER"},
        {9, "VBINITCC"},
        {11, "MVSETKEYCHPARITY"},
        {12, "MVENCRYPTBUFFER"},
        {13, "MVENCRYPTSTRING"},
        {14, "MVWEAKKEYSTR"},
        {15, "VBTERMCC"},
        {16, "MVSETKEYSTRPARITY"},
        {17, "VBGETMODELINFO"},
    };
    EXPECT_EQ(definition.exportsByOrdinal, expectedExports);
    for (const std::string& attribute : definition.exportAttributes) {
        EXPECT_EQ(attribute, "RESIDENTNAME") << "every export is kept resident";
    }
}

TEST(ModuleExports, AreExactlyTheModuleDefinitionsNames) {
    const ModuleDefinition definition = readModuleDefinition(MORVANE_DEF_PATH);
    std::set<std::string> expected;
    for (const auto& [ordinal, name] : definition.exportsByOrdinal) {
        expected.insert(name);
    }
    const ExportTable table = readExportTable(MORVANE_LIBRARY_PATH);
    EXPECT_EQ(table.names, expected);
    // The ordinals are compared only when the table supplies them; otherwise the names alone
    // decide.
    if (table.byOrdinal) {
        EXPECT_EQ(*table.byOrdinal, definition.exportsByOrdinal) << "the ordinals are the old ones";
    }
}

}  // namespace
