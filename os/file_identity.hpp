// Which file an open file or a name is, to tell two names of one file from two files.
#pragma once

#include <cstdint>

namespace morvane::os {

struct FileIdentity {
    std::uint64_t volume = 0;  // the device or volume that holds the file
    std::uint64_t file = 0;    // the file's number on it
    bool known = false;        // false for what has no such number (a console, say)

    bool sameFileAs(const FileIdentity& other) const {
        return known && other.known && volume == other.volume && file == other.file;
    }
};

}  // namespace morvane::os
