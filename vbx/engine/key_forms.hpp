// The forms of a key that cost more to make than a transform can spare: the bitsliced kernels'
// subkey masks and the table round's keys of each direction. Each instance slot keeps one set,
// each form made by the first transform that needs it, all kept until the key changes
// (buildKeySchedule wipes them) or the instance is released. A record outside the slot table
// (the C interface's ciphers) keeps its own set, which it names for the transforms its thread
// runs with a KeyFormsInUse.
#pragma once

#include <array>
#include <cstdint>

#include "engine/bitslice_batch.hpp"
#include "engine/table_round.hpp"
#include "record/cipher_context.hpp"

namespace morvane {

struct KeyForms {
    std::array<Block, SubkeyCount> schedule;  // the schedule the forms were made from
    Block key;                                // the key it was built from, if keyHeld
    bitslice::KeyMasks masks;
    RoundKeys rounds[2];  // decryption, encryption
    bool held;            // schedule is set; each form below is made when first asked for
    bool keyHeld;
    bool masksHeld;
    bool roundsHeld[2];
};

// While one lives, the transforms its thread runs for contexts outside the slot table make and
// read their forms in `forms` instead of the shared spare set. One per thread at a time.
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
