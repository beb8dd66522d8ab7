// The forms of a key that cost more to make than a transform can spare: the bitsliced kernels'
// subkey masks. Each instance slot keeps one set, made by the first transform that needs it and
// kept until the key changes (buildKeySchedule wipes it) or the instance is released. A record
// outside the slot table (the C interface's ciphers) keeps its own set, which it names for the
// transforms its thread runs with a KeyFormsInUse.
#pragma once

#include <array>
#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

struct KeyForms {
    std::array<Block, SubkeyCount> schedule;  // the schedule the masks were made from
    bitslice::KeyMasks masks;
    bool held;
};

// While one lives, the transforms its thread runs for contexts outside the slot table make and
// read their masks in `forms` instead of the shared spare set. One per thread at a time.
class KeyFormsInUse {
  public:
    explicit KeyFormsInUse(KeyForms& forms) noexcept;
    ~KeyFormsInUse();
    KeyFormsInUse(const KeyFormsInUse&) = delete;
    KeyFormsInUse& operator=(const KeyFormsInUse&) = delete;
};

// The masks of context's schedule, made now unless its slot already holds them. A context whose
// slot is outside the table (a caller's own record) uses the set its thread named, or else
// shares one spare set.
const bitslice::KeyMasks& keyMasksOf(const CipherContext& context);

// Wipes the forms the slot holds, if any.
void forgetKeyForms(std::int16_t slot);

// Whether the slot holds forms: for tests that check they go with the key.
bool keyFormsHeld(std::int16_t slot);

}  // namespace morvane
