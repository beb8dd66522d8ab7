// What a shared library's file says it exports, read from the file itself.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

struct ExportTable {
    std::set<std::string> names;
    // Where the file format numbers its exports (PE), each ordinal's name.
    std::optional<std::map<int, std::string>> byOrdinal;
};

// Reports a test failure when the file is not a library of the target system's format.
ExportTable readExportTable(const std::string& path);
