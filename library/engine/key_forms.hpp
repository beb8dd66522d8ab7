// The forms of a key that cost more to make than a transform can spare: the bitsliced kernels'
// subkey masks. Each instance slot keeps one set, made by the first transform that needs it and
// kept until the key changes (buildKeySchedule wipes it) or the instance is released.
#pragma once

#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

// The masks of context's schedule, made now unless its slot already holds them. A context whose
// slot is outside the table (a caller's own record) shares one spare set.
const bitslice::KeyMasks& keyMasksOf(const CipherContext& context);

// Wipes the forms the slot holds, if any.
void forgetKeyForms(std::int16_t slot);

// Whether the slot holds forms: for tests that check they go with the key.
bool keyFormsHeld(std::int16_t slot);

}  // namespace morvane
