/*
 * Widens a file name and throws with EINVAL when nothing comes back, so callers never receive an
 * empty name.
 */
#include "cli/windows/file_handles.hpp"

#include <cerrno>

#include "cli/tool_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::cli::windows {

std::wstring wideName(const std::string& path, const std::string& what) {
    std::wstring wide = os::windows::widen(path);
    if (wide.empty()) {
        throwSystemError(what, path, EINVAL);
    }
    return wide;
}

}  // namespace morvane::cli::windows
