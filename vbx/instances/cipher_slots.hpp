// The library-wide table of 20 cipher instances; a handle is an index into it.
#pragma once

#include <array>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane {

// The handle of no instance: what allocateContext returns when it has none to give.
constexpr std::int16_t NoHandle = -1;

// One entry per slot: the address of the instance's record, or null when the slot is free.
extern std::array<CipherContext*, SlotCount> CipherSlots;

// True when the handle lies outside 0..19 (the name is the check's, not its answer's). Tests
// the range only.
bool checkHandle(std::int16_t handle);
// The lowest free slot's new, zero-filled instance owned by `owner`; -1 when all slots are
// taken or no memory is left for the record, and then the slot stays free.
std::int16_t allocateContext(std::uint32_t owner);
// Wipes and frees the instance and its work buffer; -1 and free slots are ignored.
void releaseContext(std::int16_t handle);
// The record of a handle, or null for -1. Tests neither range nor slot: run checkHandle first.
CipherContext* contextOf(std::int16_t handle);
// The record of a live instance, or null for a handle outside 0..19 and for a free slot. Every
// operation that takes a handle from a caller looks it up here and answers null as a bad handle.
CipherContext* liveContext(std::int16_t handle);

}  // namespace morvane
