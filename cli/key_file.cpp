// Key and vector files: what the tool reads of them and what it tells the user.
#include "cli/key_file.hpp"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cli/tool_error.hpp"
#include "os/key_file.hpp"

namespace morvane::cli {
namespace {

// Enough for any sensible first line; a key file is not read further.
constexpr std::size_t FirstLineLimit = 4096;

// Refuses a device or a folder, which would hang the run or hand over text no one wrote there,
// and a pipe another user planted: they would choose the key.
void openKeyFile(os::KeyFile& file, const std::string& path, const std::string& what) {
    if (const int error = file.open(path); error != 0) {
        throwSystemError("cannot open the " + what + " file", path, error);
    }
    if (file.planted()) {
        throw ToolError(ExitFailure, "the " + what + " file '" + path +
                                         "' is a pipe that another user made in a shared "
                                         "folder; it is not read");
    }
    if (!file.regular() && !file.pipe()) {
        throw ToolError(ExitFailure, "the " + what + " file '" + path +
                                         "' is neither a regular file nor a pipe; give a file "
                                         "that holds the text");
    }
    if (file.othersMayRead() && file.regular() && what == "key") {
        tellUser("warning: other users may read the key file '" + path +
                 "'; make it readable by you alone (chmod 600)");
    }
}

// `described` names the source in messages: "the key file 'k'", "standard input".
SecretText firstLineOf(os::KeyFile& file, const std::string& described) {
    SecretText bytes({}, FirstLineLimit);
    std::size_t filled = 0;
    while (filled < bytes.room()) {
        std::size_t got = 0;
        if (const int error =
                file.read(std::span(bytes.data() + filled, bytes.room() - filled), got);
            error != 0) {
            throw ToolError(ExitFailure, "cannot read " + described + ": " + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        filled += got;
        // A pipe's writer may stay open: its first line is enough.
        if (file.pipe() &&
            std::string_view(bytes.data(), filled).find('\n') != std::string_view::npos) {
            break;
        }
    }
    return trimmedFirstLine(std::string_view(bytes.data(), filled));
}

}  // namespace

SecretText firstLineOfKeyFile(const std::string& path, const std::string& what) {
    os::KeyFile file;
    openKeyFile(file, path, what);
    return firstLineOf(file, "the " + what + " file '" + path + "'");
}

SecretText firstLineOfDescriptor(int number, const std::string& what) {
    os::KeyFile file;
    const std::string name =
        number == 0 ? "standard input" : "descriptor " + std::to_string(number);
    if (const int error = file.openDescriptor(number); error != 0) {
        throw ToolError(ExitFailure,
                        "cannot read the " + what + " from " + name + ": " + std::strerror(error));
    }
    if (!file.regular() && !file.pipe()) {
        throw ToolError(ExitFailure, "the " + what + " comes from " + name +
                                         ", which is neither a file nor a pipe");
    }
    return firstLineOf(file, name);
}

}  // namespace morvane::cli
