// Key and vector files: what the tool reads of them and what it tells the user.
#include "cli/key_file.hpp"

#include <span>
#include <string_view>

#include "cli/tool_error.hpp"
#include "os/key_file.hpp"

namespace morvane::cli {
namespace {

// Enough for any sensible first line; a key file is not read further.
constexpr std::size_t FirstLineLimit = 4096;

// Refuses anything but a regular file: a pipe or a device would hang the run or hand over text
// no one wrote there.
void openKeyFile(os::KeyFile& file, const std::string& path, const std::string& what) {
    if (const int error = file.open(path); error != 0) {
        throwSystemError("cannot open the " + what + " file", path, error);
    }
    if (!file.regular()) {
        throw ToolError(ExitUsage, "the " + what + " file '" + path +
                                       "' is not a regular file; give a file that holds the text");
    }
    if (file.othersMayRead() && what == "key") {
        tellUser("warning: other users may read the key file '" + path +
                 "'; make it readable by you alone (chmod 600)");
    }
}

}  // namespace

SecretText firstLineOfKeyFile(const std::string& path, const std::string& what) {
    os::KeyFile file;
    openKeyFile(file, path, what);
    SecretText bytes({}, FirstLineLimit);
    std::size_t filled = 0;
    while (filled < bytes.room()) {
        std::size_t got = 0;
        if (const int error =
                file.read(std::span(bytes.data() + filled, bytes.room() - filled), got);
            error != 0) {
            throwSystemError("cannot read the " + what + " file", path, error);
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return trimmedFirstLine(std::string_view(bytes.data(), filled));
}

}  // namespace morvane::cli
