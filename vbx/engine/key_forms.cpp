#include "engine/key_forms.hpp"

#include <array>
#include <cstring>

#include "engine/block_bytes.hpp"
#include "secret/secret.hpp"

namespace morvane {
namespace {

// One set per slot and a spare; wiped again when the program ends.
Secret<std::array<KeyForms, SlotCount + 1>> SlotKeyForms;

// The forms a KeyFormsInUse named for this thread.
thread_local KeyForms* FormsInUse = nullptr;

KeyForms& formsOf(std::int16_t slot) {
    if (FormsInUse != nullptr && (slot < 0 || slot >= SlotCount)) {
        return *FormsInUse;
    }
    return SlotKeyForms.value[slot >= 0 && slot < SlotCount ? static_cast<std::size_t>(slot)
                                                            : std::size_t{SlotCount}];
}

// Compare every byte whatever the first difference, so the time says nothing of the key.
bool sameSchedule(const std::array<Block, SubkeyCount>& a,
                  const std::array<Block, SubkeyCount>& b) {
    std::uint64_t difference = 0;
    for (int round = 0; round < SubkeyCount; ++round) {
        difference |= loadBlock(a[round].data()) ^ loadBlock(b[round].data());
    }
    return difference == 0;
}

bool sameKey(const Block& a, const Block& b) {
    return loadBlock(a.data()) == loadBlock(b.data());
}

// Wipes the forms made of the schedule: the masks (6 KiB) and round keys, only if they were made,
// so that a key load that made none costs no more than noting the new schedule.
void wipeMadeForms(KeyForms& forms) {
    if (forms.masksHeld) {
        wipeSecret(&forms.masks, sizeof forms.masks);
    }
    if (forms.roundsHeld[0] || forms.roundsHeld[1]) {
        wipeSecret(&forms.rounds, sizeof forms.rounds);
    }
    forms.masksHeld = false;
    forms.roundsHeld[0] = forms.roundsHeld[1] = false;
}

// The slot's forms, emptied first when they were made from another schedule.
KeyForms& formsFor(const CipherContext& context) {
    KeyForms& forms = formsOf(context.slot);
    if (!forms.held || !sameSchedule(forms.schedule, context.schedule)) {
        wipeMadeForms(forms);
        wipeSecret(&forms.key, sizeof forms.key);
        forms.keyHeld = false;
        forms.schedule = context.schedule;
        forms.held = true;
    }
    return forms;
}

}  // namespace

KeyFormsInUse::KeyFormsInUse(KeyForms& forms) noexcept {
    FormsInUse = &forms;
}

KeyFormsInUse::~KeyFormsInUse() {
    FormsInUse = nullptr;
}

const bitslice::KeyMasks& keyMasksOf(const CipherContext& context) {
    KeyForms& forms = formsFor(context);
    if (!forms.masksHeld) {
        bitslice::expandKeyMasks(context, forms.masks);
        forms.masksHeld = true;
    }
    return forms.masks;
}

const RoundKeys& roundKeysOf(const CipherContext& context, bool encrypt) {
    KeyForms& forms = formsFor(context);
    if (!forms.roundsHeld[encrypt ? 1 : 0]) {
        forms.rounds[encrypt ? 1 : 0].derive(context, encrypt);
        forms.roundsHeld[encrypt ? 1 : 0] = true;
    }
    return forms.rounds[encrypt ? 1 : 0];
}

void noteScheduleOfKey(const CipherContext& context) {
    KeyForms& forms = formsOf(context.slot);
    wipeMadeForms(forms);
    forms.schedule = context.schedule;
    forms.key = context.key;
    forms.held = true;
    forms.keyHeld = true;
}

bool scheduleIsTheKeys(const CipherContext& context) {
    const KeyForms& forms = formsOf(context.slot);
    return forms.keyHeld && sameKey(forms.key, context.key) &&
           sameSchedule(forms.schedule, context.schedule);
}

void forgetKeyForms(std::int16_t slot) {
    KeyForms& forms = formsOf(slot);
    wipeMadeForms(forms);
    if (forms.held) {
        wipeSecret(&forms.schedule, sizeof forms.schedule);
        wipeSecret(&forms.key, sizeof forms.key);
        forms.held = forms.keyHeld = false;
    }
}

bool keyFormsHeld(std::int16_t slot) {
    const KeyForms& forms = formsOf(slot);
    return forms.masksHeld || forms.roundsHeld[0] || forms.roundsHeld[1];
}

}  // namespace morvane
