/* The cipher functions that Visual Basic programs declare and call by name, the MV family, and
 * the host-string handle they take. C functions with 16-bit results.
 *
 * The transforms check everything before anything is transformed. A bad handle (or one whose
 * slot is free) is returned as ERR_BAD_HANDLE and posts nothing; every later failure is stored in
 * the owning control's Status, its Fault event is raised, and the call returns
 * MV_FAILED_AND_POSTED. A call that fails leaves the destination and the chain as they were; one
 * that succeeds leaves Status alone. */
#ifndef MORVANE_MV_FUNCTIONS_H
#define MORVANE_MV_FUNCTIONS_H

#include <stdint.h>

#include "morvane/export.h"
#include "morvane/status.h"
#include "morvane/tarnwell.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A Visual Basic string as the host hands it out: counted bytes, zero bytes allowed. */
typedef uint32_t mv_hlstr;

/* Restarts the instance's chain from its vector and rebuilds its key schedule. 0 or 114. */
MORVANE_EXPORT int16_t MVRESET(int16_t handle) MORVANE_NOEXCEPT;

/* Transform BufferSize bytes of the caller's memory; source and destination may be the same.
 * The bytes after the last whole unit keep what they held. 0, 114 or MV_FAILED_AND_POSTED. */
MORVANE_EXPORT int16_t MVENCRYPTBUFFER(int16_t handle, void* source,
                                       void* destination) MORVANE_NOEXCEPT;
MORVANE_EXPORT int16_t MVDECRYPTBUFFER(int16_t handle, void* source,
                                       void* destination) MORVANE_NOEXCEPT;

/* The destination string takes the source's length L: its first BufferSize bytes transformed
 * (whole units), every later byte copied. Source and destination may be the same string.
 * 0, 114 or MV_FAILED_AND_POSTED. */
MORVANE_EXPORT int16_t MVENCRYPTSTRING(int16_t handle, mv_hlstr source,
                                       mv_hlstr destination) MORVANE_NOEXCEPT;
MORVANE_EXPORT int16_t MVDECRYPTSTRING(int16_t handle, mv_hlstr source,
                                       mv_hlstr destination) MORVANE_NOEXCEPT;

/* 1 when the key text names a weak or semi-weak key, else 0 (text that does not parse too). */
MORVANE_EXPORT int16_t MVWEAKKEYSTR(mv_hlstr keyText) MORVANE_NOEXCEPT;
MORVANE_EXPORT int16_t MVWEAKKEYCH(char* keyText) MORVANE_NOEXCEPT;

/* Rewrites the key text with odd parity as 16 lower-case digits: the string becomes exactly
 * those 16, the zero-terminated text gets them and a zero byte in its first MV_KEY_TEXT_ROOM
 * bytes. 0, or 108 / 109 from the parser with the text unchanged. */
MORVANE_EXPORT int16_t MVSETKEYSTRPARITY(mv_hlstr keyText) MORVANE_NOEXCEPT;
MORVANE_EXPORT int16_t MVSETKEYCHPARITY(char* keyText) MORVANE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
