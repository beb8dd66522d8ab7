// The cipher functions that Visual Basic programs declare and call by name. They are C functions
// with 16-bit results and never let an exception out.
#pragma once

#include <cstdint>

#include "platform/vbapi.hpp"

extern "C" {

// Restarts the instance's chain from its vector and rebuilds its key schedule. 0 or 114.
__attribute__((visibility("default"))) std::int16_t MVRESET(std::int16_t handle);

__attribute__((visibility("default"))) std::int16_t MVENCRYPTBUFFER(std::int16_t handle,
                                                                    void* source,
                                                                    void* destination);
__attribute__((visibility("default"))) std::int16_t MVDECRYPTBUFFER(std::int16_t handle,
                                                                    void* source,
                                                                    void* destination);
__attribute__((visibility("default"))) std::int16_t MVENCRYPTSTRING(std::int16_t handle,
                                                                    HLSTR source,
                                                                    HLSTR destination);
__attribute__((visibility("default"))) std::int16_t MVDECRYPTSTRING(std::int16_t handle,
                                                                    HLSTR source,
                                                                    HLSTR destination);
__attribute__((visibility("default"))) std::int16_t MVWEAKKEYSTR(HLSTR keyText);
__attribute__((visibility("default"))) std::int16_t MVWEAKKEYCH(char* keyText);
__attribute__((visibility("default"))) std::int16_t MVSETKEYSTRPARITY(HLSTR keyText);
__attribute__((visibility("default"))) std::int16_t MVSETKEYCHPARITY(char* keyText);
}
