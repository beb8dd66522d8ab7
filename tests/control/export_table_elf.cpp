// An ELF shared library's exports: the names its dynamic symbol table defines with global reach.
// ELF has no ordinals.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/control/export_table.hpp"

// Loads the whole file into memory and walks its section headers for the dynamic symbol table,
// whose sh_link gives the section that holds the symbols' names. Headers and symbols are copied
// out by the read lambda, which checks the bounds first and reports a failure when they are
// exceeded. The names gather in a set, so a name defined twice appears once, and byOrdinal keeps
// no value.
ExportTable readExportTable(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(input)),
                                  std::istreambuf_iterator<char>());
    ExportTable table;
    std::set<std::string>& names = table.names;
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return table;
    }
    const auto read = [&](auto& value, std::size_t offset) {
        if (offset + sizeof(value) > image.size()) {
            ADD_FAILURE() << "read past the end of " << path;
            return false;
        }
        // Copied, not cast in place, so the offset need not be aligned for the type.
        std::memcpy(&value, image.data() + offset, sizeof(value));
        return true;
    };
    Elf64_Ehdr header{};
    read(header, 0);
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section{};
        if (!read(section, header.e_shoff + index * header.e_shentsize) ||
            section.sh_type != SHT_DYNSYM) {
            continue;
        }
        Elf64_Shdr strings{};
        if (!read(strings, header.e_shoff + section.sh_link * header.e_shentsize)) {
            break;
        }
        // Entry 0 of an ELF symbol table is a reserved null symbol. At 24 bytes a symbol, a table
        // of 72 bytes gives entries 1 and 2.
        for (std::size_t entry = 1; entry < section.sh_size / sizeof(Elf64_Sym); ++entry) {
            Elf64_Sym symbol{};
            if (!read(symbol, section.sh_offset + entry * sizeof(Elf64_Sym))) {
                break;
            }
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) {
                continue;  // an import, or nothing anyone else can reach
            }
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return table;
}
