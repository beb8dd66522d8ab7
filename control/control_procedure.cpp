// Placeholder until the control procedure proper lands: every message gets the host's default
// processing.
#include "control/control_procedure.hpp"

extern "C" LONG CIPHERCTLPROC(HCTL control, HWND window, WORD message, WORD wordParam,
                              LONG longParam) {
    return VBDefControlProc(control, window, message, wordParam, longParam);
}
