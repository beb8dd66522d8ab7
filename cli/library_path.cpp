#include "cli/library_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/tool_error.hpp"

// Where the installed tree keeps the library, from its top; the build says, after the system's
// conventions for library folders.
#ifndef MORVANE_INSTALL_PRIVATE_DIR
#define MORVANE_INSTALL_PRIVATE_DIR "lib/morvane"
#endif

namespace morvane::cli {

std::string findLibrary() {
    if (const char* chosen = std::getenv("MORVANE_LIBRARY"); chosen != nullptr && *chosen != 0) {
        if (::access(chosen, R_OK) != 0) {
            throw ToolError(ExitFailure, std::string("cannot read the library '") + chosen +
                                             "' named by MORVANE_LIBRARY");
        }
        return chosen;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ToolError(ExitFailure,
                        "cannot tell where the tool lies to find morvane.vbx; set MORVANE_LIBRARY");
    }
    const std::filesystem::path folder = executable.parent_path();
    // Installed, the tool lies in bin/ and the library in lib/morvane/; in a build tree, the
    // library lies beside the tool or one folder up.
    const auto installed = folder.parent_path() / MORVANE_INSTALL_PRIVATE_DIR / "morvane.vbx";
    for (const auto& candidate :
         {installed, folder / "morvane.vbx", folder.parent_path() / "morvane.vbx"}) {
        if (::access(candidate.c_str(), R_OK) == 0) {
            return candidate.string();
        }
    }
    throw ToolError(ExitFailure, "cannot find morvane.vbx in " + installed.parent_path().string() +
                                     ", beside the tool or in " + folder.parent_path().string() +
                                     "; set MORVANE_LIBRARY");
}

}  // namespace morvane::cli
