// Where the tool finds morvane.vbx.
#pragma once

#include <string>

namespace morvane::cli {

// The environment variable that names the morvane.vbx to load. It is not MORVANE_LIBRARY,
// which names libmorvane to the Python package.
inline constexpr const char* LibraryVariable = "MORVANE_VBX";

// MORVANE_VBX when it is set; otherwise lib/morvane/morvane.vbx of the tree the tool is
// installed in (bin/morvane), morvane.vbx beside the executable, or one folder up (the build
// puts the tool in build/<preset>/cli/ and the library in build/<preset>/).
// ToolError when there is none.
std::string findLibrary();

// The path quoted for a message, saying so when MORVANE_VBX named it.
std::string quotedLibrary(const std::string& path);

}  // namespace morvane::cli
