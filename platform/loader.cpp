// The module loader: maps a library with the dynamic linker and runs its start-up, keeping the
// header the module declared while it was mapped.
#include "platform/loader.hpp"

#include "platform/standin/loader_control.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// One entry of the instance table. A null mapping marks a module registered from within the
// program, which has no library to close or search.
struct LoadedModule {
    std::string path;
    void* mapping = nullptr;
    void* base = nullptr;  // where the dynamic linker put it, to tell its own symbols apart
    ModuleHeader header{};
    int users = 0;
};

// Instances start above the error codes LoadLibrary returns (2, 11 and 14), so a caller can tell
// them apart.
constexpr HINSTANCE FirstInstance = 0x0100;

// Built on first use, so it is ready even for a call made during static initialization. Map
// entries do not move when others are added, which keeps pointers from GetModuleHeader() good
// until their module is removed.
std::map<HINSTANCE, LoadedModule>& modules() {
    static std::map<HINSTANCE, LoadedModule> table;
    return table;
}

// The header declared by the module being mapped right now, if any.
const ModuleHeader* declaredHeader = nullptr;
// True only during dlopen, so that a declaration made at another time is ignored.
bool mapping = false;

// Gives the lowest free number: with 0x0100 and 0x0102 taken, 0x0101. A freed number is used
// again, so an old handle may come to name another module.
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
    char resolved[PATH_MAX];
    // Resolving links and relative parts gives one file one path, which the search below relies
    // on. A bare name is looked for in the current folder, not along the linker's search path.
    if (realpath(fileName, resolved) == nullptr) {
        return FileNotFound;
    }
    // A module already loaded gains a user and keeps its instance; its entry is not run again.
    for (auto& [instance, module] : modules()) {
        if (module.path == resolved) {
            ++module.users;
            return instance;
        }
    }

    // The library's constructors run inside dlopen and may call DeclareModuleHeader(). Clearing
    // declaredHeader first keeps an earlier module's header from being taken for this one's.
    mapping = true;
    declaredHeader = nullptr;
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    mapping = false;
    if (handle == nullptr) {
        return FileNotFound;
    }
    if (declaredHeader == nullptr || declaredHeader->entry == nullptr) {
        dlclose(handle);
        return NoHeader;
    }

    LoadedModule module;
    module.path = resolved;
    module.mapping = handle;
    // The structure is copied, but the pointers in it still lead into the library, so they are
    // good only while it stays mapped.
    module.header = *declaredHeader;
    module.users = 1;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(module.header.entry), &info) != 0) {
        module.base = info.dli_fbase;
    }
    const HINSTANCE instance = nextFreeInstance();
    // Entered before start-up runs, so that the entry can already use its own instance with
    // GetProcAddress() or FindModuleResource(). A result of 0 takes it out again, without calling
    // the exit procedure.
    modules()[instance] = module;

    // A library's instance handle is also its data segment, as in Windows.
    char emptyCommandLine[] = "";
    if (module.header.entry(instance, instance, module.header.heapSize, emptyCommandLine) == 0) {
        modules().erase(instance);
        dlclose(handle);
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
    // Each successful LoadLibrary() needs one FreeLibrary(); only the last goes on to the exit
    // procedure and the unmapping.
    if (--module.users > 0) {
        return;
    }
    if (module.header.exitProcedureName != nullptr) {
        constexpr BOOL FreeingLibrary = 0;
        // The lookup needs the table entry and the mapping, so both are still in place while the
        // exit procedure runs.
        auto exitProcedure = reinterpret_cast<ExitProcedure>(
            GetProcAddress(instance, module.header.exitProcedureName));
        if (exitProcedure != nullptr) {
            exitProcedure(FreeingLibrary);
        }
    }
    // Copied out first because the erase destroys the entry that module refers to.
    void* mappingHandle = module.mapping;
    modules().erase(found);
    if (mappingHandle != nullptr) {
        dlclose(mappingHandle);
    }
}

FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName) {
    auto found = modules().find(instance);
    if (found == modules().end() || procName == nullptr || found->second.mapping == nullptr) {
        return nullptr;
    }
    void* symbol = dlsym(found->second.mapping, procName);
    if (symbol == nullptr) {
        return nullptr;
    }
    // dlsym also searches the module's own imports; only the module's exports count.
    Dl_info info{};
    // A lookup of "malloc", say, can find the C library's function, whose base differs from the
    // module's, and gives null.
    if (dladdr(symbol, &info) == 0 || info.dli_fbase != found->second.base) {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

const ModuleHeader* GetModuleHeader(HINSTANCE instance) {
    auto found = modules().find(instance);
    return found == modules().end() ? nullptr : &found->second.header;
}

const ResourceEntry* FindModuleResource(HINSTANCE instance, WORD type, WORD id, LPCSTR name) {
    const ModuleHeader* header = GetModuleHeader(instance);
    if (header == nullptr || header->resources == nullptr) {
        return nullptr;
    }
    // A given name is compared without regard to case and id is ignored; with a null name only an
    // unnamed entry with that id matches. The first match wins.
    for (WORD index = 0; index < header->resourceCount; ++index) {
        const ResourceEntry& entry = header->resources[index];
        if (entry.type != type) {
            continue;
        }
        const bool sameName =
            name != nullptr && entry.name != nullptr && strcasecmp(entry.name, name) == 0;
        const bool sameNumber = name == nullptr && entry.name == nullptr && entry.id == id;
        if (sameName || sameNumber) {
            return &entry;
        }
    }
    return nullptr;
}
}

namespace standin {

// Nothing is mapped and the entry is not called; the module only gets an instance and a copy of
// its header.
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
    // An instance from LoadLibrary() is left alone, as erasing it here would lose the handle that
    // dlclose needs.
    if (found != modules().end() && found->second.mapping == nullptr) {
        modules().erase(found);
    }
}

}  // namespace standin
