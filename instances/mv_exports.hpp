// The cipher functions that Visual Basic programs declare and call by name. They are C functions
// with 16-bit results and never let an exception out.
//
// The transforms check everything before the engine runs. A bad handle (or one whose slot is
// free) is returned as 114 and posts nothing; every later failure is stored in the owning
// control's Status, its Fault event is raised, and the call returns -1. A call that fails leaves
// the destination and the chain as they were; one that succeeds leaves Status alone.
#pragma once

#include <cstdint>

#include "platform/vbapi.hpp"

extern "C" {

// Restarts the instance's chain from its vector and rebuilds its key schedule. 0 or 114.
__attribute__((visibility("default"))) std::int16_t MVRESET(std::int16_t handle);

// Transform bufferSize bytes of the caller's memory; source and destination may be the same.
// The bytes after the last whole unit keep what they held. 0, 114 or -1.
__attribute__((visibility("default"))) std::int16_t MVENCRYPTBUFFER(std::int16_t handle,
                                                                    void* source,
                                                                    void* destination) noexcept;
__attribute__((visibility("default"))) std::int16_t MVDECRYPTBUFFER(std::int16_t handle,
                                                                    void* source,
                                                                    void* destination) noexcept;
// The destination string takes the source's length L: its first bufferSize bytes transformed
// (whole units), every later byte copied. Source and destination may be the same string.
// 0, 114 or -1.
__attribute__((visibility("default"))) std::int16_t MVENCRYPTSTRING(std::int16_t handle,
                                                                    HLSTR source,
                                                                    HLSTR destination) noexcept;
__attribute__((visibility("default"))) std::int16_t MVDECRYPTSTRING(std::int16_t handle,
                                                                    HLSTR source,
                                                                    HLSTR destination) noexcept;
// 1 when the key text names a weak or semi-weak key, else 0 (text that does not parse too).
__attribute__((visibility("default"))) std::int16_t MVWEAKKEYSTR(HLSTR keyText) noexcept;
__attribute__((visibility("default"))) std::int16_t MVWEAKKEYCH(char* keyText) noexcept;
// Rewrites the key text with odd parity as 16 lower-case digits: the string becomes exactly
// those 16, the zero-terminated text gets them and a zero byte in its first 17 bytes. 0, or
// 108 / 109 from the parser with the text unchanged.
__attribute__((visibility("default"))) std::int16_t MVSETKEYSTRPARITY(HLSTR keyText) noexcept;
__attribute__((visibility("default"))) std::int16_t MVSETKEYCHPARITY(char* keyText) noexcept;
}
