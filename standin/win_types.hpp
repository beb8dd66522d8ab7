// The integer widths of the 16-bit Windows programming interface, as the stand-in gives them.
// Handles are 16-bit numbers into the stand-in's own tables; far pointers are plain pointers.
#pragma once

#include <cstdint>

// The stand-in's services are C functions under their Windows and Visual Basic names. On Windows
// the real system has functions of the same names (GlobalAlloc, GetProcAddress, ...), and the
// linker must never take one for the other, in the stand-in or in a program that uses both: the
// object files know each service as "standin_" and its name, and the stand-in's DLL exports it
// under the plain name, which the programs' imports give.
//
// The installed stand-in keeps everything of its own to itself and exports only these services
// and the program driver (standin/vb_program.hpp), which STANDIN_API marks. On Windows the
// services' export table is made from their names (tools/cmake/StandinNames.cmake).
#if defined(_WIN32)
#if defined(MORVANE_BUILDING_STANDIN)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API
#endif
#define STANDIN_LINK_STRING(text) #text
#define STANDIN_LINK_EXPAND(text) STANDIN_LINK_STRING(text)
#define STANDIN_LINK_NAME(name) __asm__(STANDIN_LINK_EXPAND(__USER_LABEL_PREFIX__) "standin_" #name)
#else
#define STANDIN_API __attribute__((visibility("default")))
#define STANDIN_LINK_NAME(name) STANDIN_API
#endif

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

using HANDLE = std::uint16_t;
using HGLOBAL = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HWND = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBITMAP = HANDLE;
using HMENU = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HBRUSH = HANDLE;

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

using FARPROC = void (*)();

extern "C" {
// A window's procedure: every message of the window goes through it.
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wordParam, LPARAM longParam);

struct RECT {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
};
}
