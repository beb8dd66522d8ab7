// The settings of a cipher instance: mode, feedback width, work buffer, vector and key. Each
// takes the instance's handle first and returns a status; a failure leaves the instance as it
// was, except where a comment says otherwise.
#pragma once

#include <cstdint>

namespace morvane {

// Stores the mode unchecked: the control refuses values above 3 itself. 0 or 114.
std::int16_t setMode(std::int16_t handle, std::int16_t mode);
// The feedback width: in CFB and OFB 8..64 in steps of 8, in every other mode 64 only. A
// refused width leaves 64, not the previous value. 0, 107 or 114.
std::int16_t setBlockSize(std::int16_t handle, std::int16_t bits);
// Replaces the work buffer with a zero-filled one of `size` bytes; the old contents are lost
// either way. On 111 the instance has no work buffer and a size of 0, so that every transform
// refuses until a size is accepted. 0, 111 or 114.
std::int16_t setBufferSize(std::int16_t handle, std::int16_t size);
// Sets the vector and restarts the chain from it. 0, 101 or 114.
std::int16_t setInitVector(std::int16_t handle, const std::uint8_t* iv);
// Loads 8 key bytes and builds their schedule; the chain carries on. With parityCheck 1 a key
// byte of even parity is refused. 0, 102, 106, 112 or 114.
std::int16_t loadKey(std::int16_t handle, const std::uint8_t* key, std::int16_t parityCheck);
// Makes the key schedule the one the loaded key gives, if a key is loaded (building it again
// only if it is not), and restarts the chain from the vector, if one is set. 0 or 114.
std::int16_t resetContext(std::int16_t handle);

}  // namespace morvane
