#include "os/replace_file.hpp"

#include <windows.h>

#include <cerrno>

#include "os/windows/system_error.hpp"
#include "os/windows/wide_text.hpp"

namespace morvane::os {

int replaceFile(const std::string& temporary, const std::string& target) {
    const std::wstring from = windows::widen(temporary);
    const std::wstring to = windows::widen(target);
    if (from.empty() || to.empty()) {
        return EINVAL;
    }
    // ReplaceFileW keeps the replaced file's attributes and who may read it. For a new name,
    // or on a file system that cannot replace, the file moves in as it is; the write-through
    // flag returns only once the move is on the disk.
    if (::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) != 0) {
        return 0;
    }
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return windows::errnoOf(::GetLastError());
    }
    return 0;
}

}  // namespace morvane::os
