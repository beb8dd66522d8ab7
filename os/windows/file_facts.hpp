// What Windows tells of an open file, and C runtime descriptors over Windows handles, so that
// standard streams and named files are read and written alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "os/file_identity.hpp"

namespace morvane::os::windows {

// A file's volume and number, and its size when it is a file on a disk.
struct HandleFacts {
    FileIdentity identity;
    std::optional<std::uint64_t> size;  // nothing for a console, a pipe or a device
};
HandleFacts factsOf(HANDLE handle);

// A C runtime descriptor that owns `handle`, in binary mode; -1, the handle closed, when the
// runtime has no descriptor left.
int descriptorFor(HANDLE handle, bool writing);

}  // namespace morvane::os::windows
