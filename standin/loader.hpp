// Loading a library module as Windows does: map it, find its entry point and resources through
// the module header it declares while it loads, run its start-up, and let it go again.
#pragma once

#include "standin/win_types.hpp"

extern "C" {

// What Windows hands a library's entry point: instance, data segment, heap size, command line.
using LibraryEntry = WORD (*)(HINSTANCE instance, WORD dataSegment, WORD heapSize,
                              LPSTR commandLine);
using ExitProcedure = BOOL (*)(BOOL exitType);

// One resource of a module: a type (RT_BITMAP, ...), and either an integer id or a name.
struct ResourceEntry {
    WORD type;
    WORD id;           // 0 when the resource is known by name
    LPCSTR name;       // null when the resource is known by number
    const BYTE* data;  // the resource's bytes, in the module's own image
    DWORD size;
};

// What a module's header tells the loader. The module declares it from a static initialiser,
// which runs while the loader maps it.
struct ModuleHeader {
    LPCSTR moduleName;
    LibraryEntry entry;        // run once the module is mapped; 0 fails the load
    LPCSTR exitProcedureName;  // the export run before the module is unloaded, or null
    BYTE* dataSegment;         // the module's data segment image (the base of near offsets)
    DWORD dataSegmentSize;     // at most 64 KiB
    WORD heapSize;
    const ResourceEntry* resources;
    WORD resourceCount;
};

void DeclareModuleHeader(const ModuleHeader* header) STANDIN_LINK_NAME(DeclareModuleHeader);

// Loads a module from a file path. Returns its instance handle (32 or above) or an error
// number below 32: 2 file not found or not a module, 11 no module header, 14 start-up refused.
HINSTANCE LoadLibrary(LPCSTR fileName) STANDIN_LINK_NAME(LoadLibrary);
// Runs the exit procedure and unmaps the module when its last user lets it go.
void FreeLibrary(HINSTANCE instance) STANDIN_LINK_NAME(FreeLibrary);
// An exported function of a loaded module, or null.
FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName) STANDIN_LINK_NAME(GetProcAddress);

// The header a loaded module declared; null for an unknown instance. The other stand-in
// services use it to find a module's resources and data segment.
const ModuleHeader* GetModuleHeader(HINSTANCE instance) STANDIN_LINK_NAME(GetModuleHeader);
// A resource of a loaded module by type and number (or name when `name` is not null).
const ResourceEntry* FindModuleResource(HINSTANCE instance, WORD type, WORD id, LPCSTR name)
    STANDIN_LINK_NAME(FindModuleResource);
}
