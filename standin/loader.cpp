// The module loader: maps a library with the dynamic linker and runs its start-up, keeping the
// header the module declared while it was mapped.
#include "standin/loader.hpp"

#include "os/module.hpp"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "standin/names.hpp"

namespace {

// Keeps a table of modules keyed by instance handle, which every lookup here goes through.
// LoadLibrary maps a file, takes the header that the module's static initialiser passes to
// DeclareModuleHeader meanwhile, enters the module in the table and then calls its entry point.
// Later loads of the same path only add a user, and FreeLibrary takes users away until the last
// one brings the exit procedure and the unmapping. Test code linked in statically gets an entry
// with a null mapping.
struct LoadedModule {
    std::string path;
    morvane::os::ModuleHandle mapping = nullptr;
    ModuleHeader header{};
    int users = 0;
};

constexpr HINSTANCE FirstInstance = 0x0100;

std::map<HINSTANCE, LoadedModule>& modules() {
    static std::map<HINSTANCE, LoadedModule> table;
    return table;
}

// The header declared by the module being mapped right now, if any.
const ModuleHeader* declaredHeader = nullptr;
// True only around the loadModule call; a header declared at any other time is ignored.
bool mapping = false;

// The lowest unused number from 0x0100 up, so never one of the error numbers below 32. Freed
// numbers come back: with 0x0100 and 0x0102 taken, the next is 0x0101.
HINSTANCE nextFreeInstance() {
    HINSTANCE candidate = FirstInstance;
    while (modules().count(candidate) != 0) {
        ++candidate;
    }
    return candidate;
}

}  // namespace

extern "C" {

void DeclareModuleHeader(const ModuleHeader* header) {
    if (mapping) {
        declaredHeader = header;
    }
}

HINSTANCE LoadLibrary(LPCSTR fileName) {
    constexpr HINSTANCE FileNotFound = 2;
    constexpr HINSTANCE NoHeader = 11;
    constexpr HINSTANCE StartUpFailed = 14;
    if (fileName == nullptr) {
        return FileNotFound;
    }
    const std::optional<std::string> resolved = morvane::os::canonicalPath(fileName);
    if (!resolved) {
        return FileNotFound;
    }
    // A path already in the table gains a user and keeps its instance; its entry point does not
    // run again.
    for (auto& [instance, module] : modules()) {
        if (module.path == *resolved) {
            ++module.users;
            return instance;
        }
    }

    mapping = true;
    // Cleared first, so that a header left from an earlier load cannot pass for this module's.
    declaredHeader = nullptr;
    const morvane::os::ModuleHandle handle = morvane::os::loadModule(*resolved);
    mapping = false;
    if (handle == nullptr) {
        return FileNotFound;
    }
    if (declaredHeader == nullptr || declaredHeader->entry == nullptr) {
        morvane::os::unloadModule(handle);
        return NoHeader;
    }

    LoadedModule module;
    module.path = *resolved;
    module.mapping = handle;
    // The struct is copied, but its pointers still lead to what the module declared, so they are
    // good only while it stays mapped.
    module.header = *declaredHeader;
    module.users = 1;
    const HINSTANCE instance = nextFreeInstance();
    // Entered before the entry point runs, so start-up code can already look up its own header,
    // resources and exports by instance.
    modules()[instance] = module;

    // A library's instance handle is also its data segment, as in Windows.
    char emptyCommandLine[] = "";
    if (module.header.entry(instance, instance, module.header.heapSize, emptyCommandLine) == 0) {
        modules().erase(instance);
        morvane::os::unloadModule(handle);
        return StartUpFailed;
    }
    return instance;
}

void FreeLibrary(HINSTANCE instance) {
    auto found = modules().find(instance);
    if (found == modules().end()) {
        return;
    }
    LoadedModule& module = found->second;
    // After two loads the first call leaves one user and stops here; the second reaches 0 and
    // unloads.
    if (--module.users > 0) {
        return;
    }
    if (module.header.exitProcedureName != nullptr) {
        constexpr BOOL FreeingLibrary = 0;
        // Must come before the erase below, since GetProcAddress finds the mapping through the
        // table.
        auto exitProcedure = reinterpret_cast<ExitProcedure>(
            GetProcAddress(instance, module.header.exitProcedureName));
        if (exitProcedure != nullptr) {
            exitProcedure(FreeingLibrary);
        }
    }
    // Copied out because the erase destroys the entry that `module` refers to.
    const morvane::os::ModuleHandle mappingHandle = module.mapping;
    modules().erase(found);
    morvane::os::unloadModule(mappingHandle);
}

FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName) {
    auto found = modules().find(instance);
    if (found == modules().end() || procName == nullptr || found->second.mapping == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(morvane::os::findExport(found->second.mapping, procName));
}

// The pointer leads into the table entry: loading other modules leaves it valid, erasing this one
// does not.
const ModuleHeader* GetModuleHeader(HINSTANCE instance) {
    auto found = modules().find(instance);
    return found == modules().end() ? nullptr : &found->second.header;
}

const ResourceEntry* FindModuleResource(HINSTANCE instance, WORD type, WORD id, LPCSTR name) {
    const ModuleHeader* header = GetModuleHeader(instance);
    if (header == nullptr || header->resources == nullptr) {
        return nullptr;
    }
    for (WORD index = 0; index < header->resourceCount; ++index) {
        const ResourceEntry& entry = header->resources[index];
        if (entry.type != type) {
            continue;
        }
        // A given name decides alone and `id` is then ignored. Without one, id 5 matches only an
        // unnamed entry numbered 5. The first match wins.
        const bool sameName =
            name != nullptr && entry.name != nullptr && standin::sameIgnoringCase(entry.name, name);
        const bool sameNumber = name == nullptr && entry.name == nullptr && entry.id == id;
        if (sameName || sameNumber) {
            return &entry;
        }
    }
    return nullptr;
}
}

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/loader_control.hpp"

namespace standin {

HINSTANCE registerStaticModule(const ModuleHeader& header) {
    LoadedModule module;
    module.header = header;
    module.users = 1;
    const HINSTANCE instance = nextFreeInstance();
    modules()[instance] = module;
    return instance;
}

void unregisterStaticModule(HINSTANCE instance) {
    auto found = modules().find(instance);
    // The null mapping marks a statically registered module; a loaded library is left alone.
    if (found != modules().end() && found->second.mapping == nullptr) {
        modules().erase(found);
    }
}

}  // namespace standin
#endif
