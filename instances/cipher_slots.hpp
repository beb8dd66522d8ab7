// The library-wide table of 20 cipher instances; a handle is an index into it.
#pragma once

#include <array>
#include <cstdint>

#include "instances/cipher_context.hpp"

namespace morvane {

// One entry per slot: the address of the instance's record, or null when the slot is free.
extern std::array<CipherContext*, SlotCount> CipherSlots;

// 1 when the handle lies outside 0..19, else 0. Tests the range only.
std::int16_t checkHandle(std::int16_t handle);
// The lowest free slot's new, zero-filled instance owned by `owner`; -1 when none can be had.
std::int16_t allocateContext(std::uint32_t owner);
// Frees the instance and its work buffer; -1 is ignored.
void releaseContext(std::int16_t handle);
// The record of a handle, or null for -1. Tests neither range nor slot: run checkHandle first.
CipherContext* contextOf(std::int16_t handle);

}  // namespace morvane
