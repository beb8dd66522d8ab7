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

std::string defaultControlLibrary() {
    const std::string self =
        os::moduleFileOf(reinterpret_cast<const void*>(&defaultControlLibrary));
    if (self.empty()) {
        return {};
    }
    // The installed tree keeps the control's library and the host stand-in in a folder of
    // their own; a build tree, and the folder a Windows user downloads, keep everything in one.
    const std::filesystem::path folder = os::pathFromUtf8(self).parent_path();
    for (const std::filesystem::path& place :
         {folder / "morvane" / "morvane.vbx", folder / "morvane.vbx"}) {
        std::string candidate = os::utf8Of(place);
        if (os::isReadableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace morvane::api
