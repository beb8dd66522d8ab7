// Where the tool finds morvane.vbx.
#pragma once

#include <string>

namespace morvane::cli {

// MORVANE_LIBRARY when it is set; otherwise lib/morvane/morvane.vbx of the tree the tool is
// installed in (bin/morvane), morvane.vbx beside the executable, or one folder up (the build
// puts the tool in build/<preset>/cli/ and the library in build/<preset>/).
// ToolError when there is none.
std::string findLibrary();

}  // namespace morvane::cli
