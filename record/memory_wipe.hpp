// Secrets wiped by construction: key bytes, key text and plaintext copies live in a WipedArray,
// which overwrites itself when it goes. wipeMemory is for the blocks the library owns through
// a handle (records, work buffers), which the types that own them wipe before freeing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/secure_zero.hpp"

namespace morvane {

inline void wipeMemory(void* memory, std::size_t bytes) {
    SecureZeroMemory(memory, bytes);
}

// A std::array that is wiped when it goes; it is one, so it passes wherever the array does.
template <typename Element, std::size_t Count>
struct WipedArray : std::array<Element, Count> {
    ~WipedArray() { wipeMemory(this->data(), sizeof(Element) * Count); }
};

// A key, a vector or a block of plaintext held for the length of a call.
using WipedBlock = WipedArray<std::uint8_t, 8>;

}  // namespace morvane
