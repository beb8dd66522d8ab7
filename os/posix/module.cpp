/*
 * Wraps the dynamic linker's calls for loading modules, looking up their exports and naming their
 * files. A handle from loadModule() is what findExport() and unloadModule() take, and addresses
 * found through it are valid only while the module stays loaded.
 */
#include "os/module.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

namespace morvane::os {

std::optional<std::string> canonicalPath(const std::string& path) {
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(path.c_str(), resolved.data()) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved.data());
}

ModuleHandle loadModule(const std::string& path) {
    // RTLD_NOW resolves every function up front, so a missing one fails the load here and not at
    // its first call. RTLD_LOCAL keeps the module's symbols from satisfying those of modules
    // loaded later.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void unloadModule(ModuleHandle module) {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

void* findExport(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) {
        return nullptr;
    }
    void* symbol = ::dlsym(module, name);
    if (symbol == nullptr) {
        return nullptr;
    }
    // dlsym also searches what the module imports; only a symbol inside the module counts.
    link_map* moduleMap = nullptr;
    link_map* symbolMap = nullptr;
    Dl_info info{};
    // Each loaded module has one link map, so comparing the handle's map with that of the module
    // holding the address shows whether the symbol is its own. If either lookup fails, the symbol
    // counts as not found.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &moduleMap) != 0 ||
        ::dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0 ||
        symbolMap != moduleMap) {
        return nullptr;
    }
    return symbol;
}

namespace {

int collectPath(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    // The main program is normally listed with an empty name and the kernel's virtual module
    // without a path; the test for a leading slash drops both.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    }
    // Any other value would end the walk over the modules early.
    return 0;
}

}  // namespace

std::vector<std::string> loadedModulePaths() {
    std::vector<std::string> paths;
    ::dl_iterate_phdr(&collectPath, &paths);
    return paths;
}

std::string moduleFileOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

bool isReadableFile(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

std::string executablePath() {
    std::array<char, PATH_MAX> path{};
    // The link's text comes back without a terminating zero, so the string is built from the
    // returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace morvane::os
