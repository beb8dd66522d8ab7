#include "instances/context_settings.hpp"

#include "engine/des_block.hpp"
#include "engine/key_forms.hpp"
#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/key_text.hpp"
#include "instances/work_buffer.hpp"
#include "record/status_codes.hpp"
#include "standin/kernel.hpp"

namespace morvane {

std::int16_t setMode(std::int16_t handle, std::int16_t mode) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    context->mode = mode;
    return StatusOk;
}

std::int16_t setBlockSize(std::int16_t handle, std::int16_t bits) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (isFeedbackMode(context->mode)) {
        if (isFeedbackWidth(bits)) {
            context->blockBits = bits;
            return StatusOk;
        }
        context->blockBits = BlockBits;
        return ERR_BAD_BLOCK_SIZE;
    }
    // ECB, CBC and any unchecked mode work on whole blocks.
    context->blockBits = BlockBits;
    return bits == BlockBits ? StatusOk : ERR_BAD_BLOCK_SIZE;
}

std::int16_t setBufferSize(std::int16_t handle, std::int16_t size) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    freeWorkBuffer(*context);
    // Widened with its sign: a negative size asks for more than the kernel grants, and fails.
    const auto request = static_cast<DWORD>(static_cast<std::int32_t>(size));
    context->bufferHandle = GlobalAlloc(GMEM_ZEROINIT, request);
    if (context->bufferHandle == 0) {
        // The control's BufferSize already shows the size asked for: keeping the old, perhaps
        // larger, size would let the next buffer transform run past a buffer sized from the
        // property. With no size the transforms refuse (105) until a size is accepted.
        context->bufferSize = 0;
        return ERR_NO_MEMORY;
    }
    context->bufferSize = size;
    return StatusOk;
}

std::int16_t setInitVector(std::int16_t handle, const std::uint8_t* iv) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (iv == nullptr) {
        return ERR_NO_IV;
    }
    hmemcpy(context->iv.data(), iv, sizeof(Block));
    hmemcpy(context->chain.data(), iv, sizeof(Block));
    context->ivSet = 1;
    return StatusOk;
}

std::int16_t loadKey(std::int16_t handle, const std::uint8_t* key, std::int16_t parityCheck) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (parityCheck != 0 && parityCheck != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    if (key == nullptr) {
        return ERR_NO_KEY;
    }
    if (parityCheck == 1 && !hasOddParity(std::span<const std::uint8_t, 8>(key, 8))) {
        return ERR_KEY_PARITY;
    }
    hmemcpy(context->key.data(), key, sizeof(Block));
    buildKeySchedule(*context, context->key);
    context->keySet = 1;
    return StatusOk;
}

std::int16_t resetContext(std::int16_t handle) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    // Built again only when the key or schedule are not the pair last built: otherwise it would
    // write the same bytes and throw away the forms made of them.
    if (context->keySet == 1 && !scheduleIsTheKeys(*context)) {
        buildKeySchedule(*context, context->key);
    }
    if (context->ivSet == 1) {
        hmemcpy(context->chain.data(), context->iv.data(), sizeof(Block));
    }
    return StatusOk;
}

}  // namespace morvane
