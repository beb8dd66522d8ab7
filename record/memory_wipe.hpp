// Overwrites memory that held key material before it is given back, in a way the compiler may
// not drop as a dead store.
#pragma once

#include <cstddef>

namespace morvane {

inline void wipeMemory(void* memory, std::size_t bytes) {
    volatile auto* target = static_cast<volatile unsigned char*>(memory);
    for (std::size_t index = 0; index < bytes; ++index) {
        target[index] = 0;
    }
}

}  // namespace morvane
