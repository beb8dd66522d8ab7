// The library's start-up, run by Windows once when it loads the library.
#pragma once

#include "platform/win_types.hpp"

namespace morvane {

WORD LibraryInit(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine);

}  // namespace morvane
