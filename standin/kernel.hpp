// Windows kernel services the library imports: global memory, huge memory copy and the clock.
#pragma once

#include "standin/win_types.hpp"

extern "C" {

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// A fixed block of `bytes` bytes (zero-filled with GMEM_ZEROINIT); 0 when it cannot be had.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) STANDIN_LINK_NAME(GlobalAlloc);
// The block's address, or null for a handle that names no block.
LPVOID GlobalLock(HGLOBAL block) STANDIN_LINK_NAME(GlobalLock);
BOOL GlobalUnlock(HGLOBAL block) STANDIN_LINK_NAME(GlobalUnlock);
// 0 on success, the handle itself when it named no block.
HGLOBAL GlobalFree(HGLOBAL block) STANDIN_LINK_NAME(GlobalFree);
void hmemcpy(LPVOID destination, LPCVOID source, LONG bytes) STANDIN_LINK_NAME(hmemcpy);

// The current time in seconds, the random source's seed.
DWORD GetCurrentTimeSeconds(void) STANDIN_LINK_NAME(GetCurrentTimeSeconds);
}
