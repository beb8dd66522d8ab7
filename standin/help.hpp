// The Windows help engine, as far as a program asks it for a topic by keyword and tells it when
// it is done with a help file.
#pragma once

#include <cstdint>

#include "standin/win_types.hpp"

extern "C" {

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_KEY = 0x0101;

// `data` is a DWORD in Windows: a number, or for HELP_KEY a far pointer to the keyword. It is
// as wide as a plain pointer here, since far pointers became plain pointers. Returns 1 when the
// help file was found and, for HELP_KEY, the topic too; 0 otherwise.
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, std::uintptr_t data)
    STANDIN_LINK_NAME(WinHelp);
}
