#include "cli/library_path.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/tool_error.hpp"
#include "os/module.hpp"
#include "os/path_text.hpp"

// Where the installed tree keeps the library, from its top; the build says, after the system's
// conventions for library folders.
#ifndef MORVANE_INSTALL_PRIVATE_DIR
#define MORVANE_INSTALL_PRIVATE_DIR "lib/morvane"
#endif

namespace morvane::cli {
namespace {

bool isReadable(const std::filesystem::path& path) {
    return std::ifstream(path, std::ios::binary).is_open();
}

const char* chosenLibrary() {
    const char* chosen = std::getenv(LibraryVariable);
    return chosen != nullptr && *chosen != 0 ? chosen : nullptr;
}

}  // namespace

std::string quotedLibrary(const std::string& path) {
    const char* chosen = chosenLibrary();
    return "'" + path + "'" +
           (chosen != nullptr && path == chosen
                ? std::string(" (named by ") + LibraryVariable + ", which must name morvane.vbx)"
                : std::string());
}

std::string findLibrary() {
    if (const char* chosen = chosenLibrary(); chosen != nullptr) {
        if (!isReadable(os::pathFromUtf8(chosen))) {
            throw ToolError(ExitFailure, "cannot read the library " + quotedLibrary(chosen));
        }
        return chosen;
    }
    const std::string executable = os::executablePath();
    if (executable.empty()) {
        throw ToolError(ExitFailure,
                        std::string("cannot tell where the tool lies to find morvane.vbx; set ") +
                            LibraryVariable);
    }
    const std::filesystem::path folder = os::pathFromUtf8(executable).parent_path();
    // Installed, the tool lies in bin/ and the library in lib/morvane/; in a build tree, the
    // library lies beside the tool or one folder up.
    const auto installed = folder.parent_path() / MORVANE_INSTALL_PRIVATE_DIR / "morvane.vbx";
    for (const auto& candidate :
         {installed, folder / "morvane.vbx", folder.parent_path() / "morvane.vbx"}) {
        if (isReadable(candidate)) {
            return os::utf8Of(candidate);
        }
    }
    throw ToolError(ExitFailure, "cannot find morvane.vbx in " +
                                     os::utf8Of(installed.parent_path()) +
                                     ", beside the tool or in " + os::utf8Of(folder.parent_path()) +
                                     "; set " + LibraryVariable);
}

}  // namespace morvane::cli
