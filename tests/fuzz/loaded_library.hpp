// morvane.vbx as the fuzz targets see it: loaded once through the loader stand-in for the whole
// run, with the exported functions a Visual Basic program declares.
#pragma once

#include <cstdint>

#include "morvane/mv_functions.h"
#include "standin/vbapi.hpp"

namespace morvane::fuzz {

using ResetFunction = decltype(&MVRESET);
using BufferFunction = decltype(&MVENCRYPTBUFFER);
using StringFunction = decltype(&MVENCRYPTSTRING);
using BasicKeyFunction = decltype(&MVWEAKKEYSTR);
using TextKeyFunction = decltype(&MVWEAKKEYCH);

// The MV family.
struct Exports {
    ResetFunction reset = nullptr;
    BufferFunction encryptBuffer = nullptr;
    BufferFunction decryptBuffer = nullptr;
    StringFunction encryptString = nullptr;
    StringFunction decryptString = nullptr;
    BasicKeyFunction weakKeyString = nullptr;
    TextKeyFunction weakKeyText = nullptr;
    BasicKeyFunction setParityString = nullptr;
    TextKeyFunction setParityText = nullptr;
};

// The path programs load the library from.
const char* libraryPath();
// Loads the library on first use and holds it, so that programs may take it up and let it go
// without unloading it between inputs. Aborts when it cannot be loaded.
HINSTANCE library();
// Aborts when the library lacks one of them.
const Exports& exports();

}  // namespace morvane::fuzz
