// The control procedure that the models name: the host sends it every message of a control.
#pragma once

#include "platform/vbapi.hpp"

extern "C" __attribute__((visibility("default"))) LONG CIPHERCTLPROC(HCTL control, HWND window,
                                                                     WORD message, WORD wordParam,
                                                                     LONG longParam);
