#include <dlfcn.h>
#include <unistd.h>

#include <array>

#include "api/module_location.hpp"

namespace morvane::api {
namespace {

// The installed tree keeps the control's library and the host stand-in in a folder of their
// own; a build tree keeps everything in one.
constexpr std::array ControlLibraryPlaces{"/morvane/morvane.vbx", "/morvane.vbx"};

std::string folderOfThisLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&folderOfThisLibrary), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool isReadableFile(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

std::string defaultControlLibrary() {
    const std::string folder = folderOfThisLibrary();
    if (folder.empty()) {
        return {};
    }
    for (const char* place : ControlLibraryPlaces) {
        std::string candidate = folder + place;
        if (isReadableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace morvane::api
