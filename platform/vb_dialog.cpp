// Placeholder until the dialog manager lands: no dialog can be made yet.
#include "platform/vbapi.hpp"

extern "C" std::int16_t VBDialogBoxParam(HANDLE, LPCSTR, FARPROC, LONG) {
    return -1;
}
