// Resource types and integer resource names, as a module's resource table and the services that
// read it (LoadBitmap, the dialog builder, the icon of a static control) know them.
#pragma once

#include <cstdint>

#include "standin/win_types.hpp"

constexpr WORD RT_BITMAP = 2;
constexpr WORD RT_ICON = 3;
constexpr WORD RT_DIALOG = 5;
constexpr WORD RT_GROUP_ICON = 14;
constexpr WORD RT_VERSION = 16;

// A resource named by number travels in a name pointer whose value is below 0x10000.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}
inline WORD RESOURCE_ID(LPCSTR name) {
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
}
