// The library's start-up and exit, as Windows runs them when it loads and unloads the library,
// and the library-wide values that start-up sets before any control exists.
#pragma once

#include "morvane/export.h"
#include "standin/gdi.hpp"
#include "standin/win_types.hpp"

namespace morvane {

// The toolbox picture that the models name; the library draws it at design time and gives
// the control's window its size.
constexpr WORD ToolboxBitmapId = 8000;

extern HINSTANCE LibraryInstance;
extern HBITMAP ToolboxBitmap;     // 0 when it could not be loaded
extern BITMAP ToolboxBitmapInfo;  // all zero without a bitmap

// Run once when Windows loads the library; only `instance` is used. Always lets the load go on.
WORD LibraryInit(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine);

}  // namespace morvane

// The exit procedure Windows calls before it unloads the library. Releases nothing.
extern "C" MORVANE_EXPORT BOOL WEP(BOOL exitType);
