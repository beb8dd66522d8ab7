/*
 * Converts wide paths to UTF-8, with a standard exception on the way becoming an empty string, and
 * passes the readability question to os/.
 */
#include "api/module_location.hpp"

#include <exception>
#include <filesystem>

#include "os/module.hpp"
#include "os/path_text.hpp"

namespace morvane::api {

std::string utf8Path(const wchar_t* path) {
    try {
        return os::utf8Of(std::filesystem::path(std::wstring(path)));
    } catch (const std::exception&) {
        return {};
    }
}

bool isReadableFile(const std::string& path) {
    return os::isReadableFile(path);
}

}  // namespace morvane::api
