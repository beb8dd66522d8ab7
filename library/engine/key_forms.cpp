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

// Compares every byte whatever the first difference, so the time says nothing of the key.
bool sameSchedule(const std::array<Block, SubkeyCount>& a,
                  const std::array<Block, SubkeyCount>& b) {
    std::uint64_t difference = 0;
    for (int round = 0; round < SubkeyCount; ++round) {
        difference |= loadBlock(a[round].data()) ^ loadBlock(b[round].data());
    }
    return difference == 0;
}

}  // namespace

KeyFormsInUse::KeyFormsInUse(KeyForms& forms) noexcept {
    FormsInUse = &forms;
}

KeyFormsInUse::~KeyFormsInUse() {
    FormsInUse = nullptr;
}

const bitslice::KeyMasks& keyMasksOf(const CipherContext& context) {
    KeyForms& forms = formsOf(context.slot);
    if (!forms.held || !sameSchedule(forms.schedule, context.schedule)) {
        forms.schedule = context.schedule;
        bitslice::expandKeyMasks(context, forms.masks);
        forms.held = true;
    }
    return forms.masks;
}

void forgetKeyForms(std::int16_t slot) {
    KeyForms& forms = formsOf(slot);
    if (forms.held) {
        wipeSecret(&forms, sizeof forms);
    }
}

bool keyFormsHeld(std::int16_t slot) {
    return formsOf(slot).held;
}

}  // namespace morvane
