// The forms of a key that cost more to make than a transform can spare: the bitsliced kernels'
// subkey masks and the table round's keys of each direction. Each instance slot keeps one set,
// each form made by the first transform that needs it, all kept until the key changes
// (buildKeySchedule wipes them) or the instance is released.
#pragma once

#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "engine/table_round.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

// The masks of context's schedule, made now unless its slot already holds them. A context whose
// slot is outside the table (a caller's own record) shares one spare set.
const bitslice::KeyMasks& keyMasksOf(const CipherContext& context);
// The table round's keys of context's schedule for one direction, the same way.
const RoundKeys& roundKeysOf(const CipherContext& context, bool encrypt);

// Wipes the forms the slot holds, if any.
void forgetKeyForms(std::int16_t slot);

// After context's schedule has been built from its key: the slot's forms go, and the slot notes
// which key that schedule is of.
void noteScheduleOfKey(const CipherContext& context);
// Whether context's key and schedule are still the pair last noted for its slot: then building
// the schedule from the key again would give the bytes it holds.
bool scheduleIsTheKeys(const CipherContext& context);

// Whether the slot holds forms made of a key: for tests that check they go with the key.
bool keyFormsHeld(std::int16_t slot);

}  // namespace morvane
