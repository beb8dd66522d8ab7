#include "instances/cipher_slots.hpp"

#include "engine/key_forms.hpp"
#include "instances/random_source.hpp"
#include "instances/work_buffer.hpp"
#include "secret/secret.hpp"
#include "standin/kernel.hpp"

namespace morvane {

std::array<CipherContext*, SlotCount> CipherSlots{};

bool checkHandle(std::int16_t handle) {
    return handle < 0 || handle >= SlotCount;
}

CipherContext* liveContext(std::int16_t handle) {
    return checkHandle(handle) ? nullptr : CipherSlots[handle];
}

std::int16_t allocateContext(std::uint32_t owner) {
    std::int16_t slot = 0;
    while (slot < SlotCount && CipherSlots[slot] != nullptr) {
        ++slot;
    }
    if (slot == SlotCount) {
        return NoHandle;
    }

    const HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, sizeof(CipherContext));
    if (block == 0) {
        return NoHandle;
    }
    auto* context = static_cast<CipherContext*>(GlobalLock(block));
    if (context == nullptr) {
        // A block that cannot be locked is no use to anyone: give it back.
        GlobalFree(block);
        return NoHandle;
    }
    context->selfHandle = block;
    context->bufferHandle = 0;
    context->owner = owner;
    context->keySet = 0;
    context->ivSet = 0;
    context->slot = slot;
    LibraryRandomSource.seed(GetCurrentTimeSeconds());

    CipherSlots[slot] = context;
    return slot;
}

void releaseContext(std::int16_t handle) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return;
    }
    freeWorkBuffer(*context);
    const HGLOBAL block = context->selfHandle;
    // The record holds the key and its schedule, the engine the forms it made of them for this
    // slot: nothing of them stays behind.
    wipeSecret(context, sizeof(CipherContext));
    forgetKeyForms(handle);
    GlobalUnlock(block);
    GlobalFree(block);
    CipherSlots[handle] = nullptr;
}

CipherContext* contextOf(std::int16_t handle) {
    return handle == NoHandle ? nullptr : CipherSlots[handle];
}

}  // namespace morvane
