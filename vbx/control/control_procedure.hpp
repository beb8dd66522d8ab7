// The control procedure that the models name: the host sends it every message of a control.
#pragma once

#include "morvane/export.h"
#include "standin/vbapi.hpp"

extern "C" MORVANE_EXPORT LONG CIPHERCTLPROC(HCTL control, HWND window, WORD message,
                                             WORD wordParam, LONG longParam);
