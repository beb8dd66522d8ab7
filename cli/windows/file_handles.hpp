// What the tool's Windows file code shares: wide-character names, the identity of an open file,
// and C runtime descriptors over Windows handles, so that standard input and output and named
// files are read and written alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/file_identity.hpp"

namespace morvane::cli::windows {

// The name as UTF-16; throws the tool's error for `what` when it is not valid UTF-8.
std::wstring wideName(const std::string& path, const std::string& what);

// A file's volume and number, and its size when it is a file on a disk.
struct HandleFacts {
    FileIdentity identity;
    std::optional<std::uint64_t> size;  // nothing for a console, a pipe or a device
};
HandleFacts factsOf(HANDLE handle);

// A C runtime descriptor that owns `handle`, in binary mode; throws for `what` when the runtime
// has no descriptor left.
int descriptorFor(HANDLE handle, bool writing, const std::string& what, const std::string& path);

}  // namespace morvane::cli::windows
