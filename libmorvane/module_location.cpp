#include "libmorvane/module_location.hpp"

#include <exception>
#include <filesystem>
#include <mutex>

#include "os/module.hpp"
#include "os/path_text.hpp"
#include "standin/loader.hpp"
#include "standin/vb_program.hpp"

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

bool isControlLibrary(const std::string& path) {
    if (!os::isReadableFile(path)) {
        return false;
    }
    // The host stand-in serves one caller at a time.
    static std::mutex hostLock;
    // Taken before the program is built, so the library and the program are destroyed before the
    // lock is released.
    const std::lock_guard<std::mutex> hold(hostLock);
    standin::VbProgram program{standin::HostMode::Run};
    const auto loaded = program.loadControlLibrary(path.c_str());
    return loaded && GetProcAddress(loaded.value, "MVENCRYPTBUFFER") != nullptr;
}

}  // namespace morvane::api
