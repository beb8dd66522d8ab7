// Loading a shared module into the process and finding the functions it exports, as the
// system's own loader does it (the dynamic linker, or the Windows loader).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane::os {

// A module mapped into the process. Null stands for no module.
using ModuleHandle = void*;

// The absolute name of an existing file, links resolved where the system has them; the same
// file always gives the same name. Nothing when the file does not exist. UTF-8 in and out.
std::optional<std::string> canonicalPath(const std::string& path);

// Maps a module and runs its initialisers; null when it cannot be loaded. A module loaded twice
// is mapped once and counted.
ModuleHandle loadModule(const std::string& path);
// Lets a module go; it is unmapped when its last load is let go.
void unloadModule(ModuleHandle module);
// An exported function of the module itself (never one it merely imports), or null.
void* findExport(ModuleHandle module, const char* name);

// The files of every module mapped into the process now, absolute, those without a name left out.
std::vector<std::string> loadedModulePaths();

// The running program's own file, absolute; empty when the system cannot tell.
std::string executablePath();

// The file of the module that holds `address` (a function of the caller's own, say), absolute;
// empty when the system cannot tell.
std::string moduleFileOf(const void* address);

// Whether a file exists and this process may open it for reading. UTF-8.
bool isReadableFile(const std::string& path);

}  // namespace morvane::os
