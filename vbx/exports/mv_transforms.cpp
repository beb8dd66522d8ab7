// The exported buffer and string transforms: every check in its fixed order before the engine
// runs, failures posted to the control that owns the instance.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "control/report_status.hpp"
#include "engine/modes.hpp"
#include "engine/record_rule.hpp"
#include "instances/cipher_slots.hpp"
#include "morvane/mv_functions.h"
#include "record/status_codes.hpp"
#include "secret/secret.hpp"
#include "standin/kernel.hpp"
#include "standin/vbapi.hpp"

namespace morvane {

namespace {

enum class Direction : std::int16_t { Decrypt = 0, Encrypt = 1 };

// Reports the failure to the owning control as the control reports its own, and gives the
// transform's result.
std::int16_t postToOwner(const CipherContext& context, std::int16_t code) {
    reportStatus(context.owner, code);
    return MV_FAILED_AND_POSTED;
}

// CFB and OFB count their units by the feedback width: a width never set (0) or not 8..64 in
// steps of 8 would divide by a zero unit, so such an instance is refused before anything runs.
bool hasUsableFeedbackWidth(const CipherContext& context) {
    return !isFeedbackMode(context.mode) || isFeedbackWidth(context.blockBits);
}

// The checks that buffers and strings share once their own ones have passed: a key, a vector
// outside ECB, a usable feedback width. 0 or the code to post.
std::int16_t checkCipherState(const CipherContext& context) {
    if (context.keySet == 0) {
        return ERR_KEY_NOT_SET;
    }
    if (context.mode != ModeEcb && context.ivSet == 0) {
        return ERR_IV_NOT_SET;
    }
    if (!hasUsableFeedbackWidth(context)) {
        return ERR_BAD_BLOCK_SIZE;
    }
    return StatusOk;
}

std::int16_t transformMemory(std::int16_t handle, const void* source, void* destination,
                             Direction direction) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (source == nullptr) {
        return postToOwner(*context, ERR_NO_SOURCE);
    }
    if (destination == nullptr) {
        return postToOwner(*context, ERR_NO_DEST);
    }
    if (const std::int16_t status = checkCipherState(*context); status != StatusOk) {
        return postToOwner(*context, status);
    }
    context->encrypting = static_cast<std::int16_t>(direction);
    if (context->bufferSize == 0) {
        return postToOwner(*context, ERR_NO_BUFFER);
    }
    const auto size = static_cast<std::size_t>(context->bufferSize);
    transformRecords(*context, static_cast<const std::uint8_t*>(source),
                     static_cast<std::uint8_t*>(destination), size, size, PartialUnit::Leave);
    return StatusOk;
}

// A block of global memory locked for the length of one call, wiped before it is given back
// when it held message bytes. Holds nothing when it could not be had.
class LockedBlock {
  public:
    LockedBlock() = default;
    // Locks an existing block; `owned` blocks are also wiped and freed on the way out.
    LockedBlock(HGLOBAL block, std::size_t bytes, bool owned)
        : block_(block), bytes_(bytes), owned_(owned) {
        if (block_ != 0) {
            memory_ = static_cast<std::uint8_t*>(GlobalLock(block_));
        }
    }
    ~LockedBlock() {
        if (memory_ != nullptr) {
            if (owned_) {
                wipeSecret(memory_, bytes_);
            }
            GlobalUnlock(block_);
        }
        if (owned_ && block_ != 0) {
            GlobalFree(block_);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    std::uint8_t* bytes() const { return memory_; }

  private:
    HGLOBAL block_ = 0;
    std::size_t bytes_ = 0;
    bool owned_ = false;
    std::uint8_t* memory_ = nullptr;
};

// Steps the string's output through the work buffer, carrying the context's chain on, and sets
// the destination to it. 0, or 111 when the work buffer (or, for a string longer than it, the
// output block) cannot be had; then nothing has been transformed. Every block is unlocked again
// before this returns, so a Fault handler that the caller then runs may change the instance's
// buffer freely.
std::int16_t stageStringOutput(CipherContext& context, const std::uint8_t* sourceBytes,
                               WORD sourceLength, HLSTR& destination) {
    const auto bufferSize = static_cast<WORD>(context.bufferSize);
    const LockedBlock workBuffer(context.bufferHandle, bufferSize, false);
    if (workBuffer.bytes() == nullptr) {
        return ERR_NO_MEMORY;
    }
    // The work buffer holds only bufferSize bytes: a longer string is put together in a block
    // of its own, taken before anything is transformed so that a refusal leaves the chain.
    const bool longerThanBuffer = sourceLength > bufferSize;
    const LockedBlock output(
        longerThanBuffer ? GlobalAlloc(GMEM_ZEROINIT, sourceLength) : HGLOBAL{0}, sourceLength,
        true);
    if (longerThanBuffer && output.bytes() == nullptr) {
        return ERR_NO_MEMORY;
    }

    // Staged in place, so the bytes after the last whole unit are the source's unchanged.
    std::memcpy(workBuffer.bytes(), sourceBytes, bufferSize);
    transformRecords(context, workBuffer.bytes(), workBuffer.bytes(), bufferSize, bufferSize,
                     PartialUnit::Leave);
    const std::uint8_t* result = workBuffer.bytes();
    if (longerThanBuffer) {
        std::memcpy(output.bytes(), workBuffer.bytes(), bufferSize);
        std::memcpy(output.bytes() + bufferSize, sourceBytes + bufferSize,
                    sourceLength - bufferSize);
        result = output.bytes();
    }
    // Only now that the output is whole: the destination may be the source itself.
    VBSetHlstr(&destination, result, sourceLength);
    return StatusOk;
}

std::int16_t transformString(std::int16_t handle, HLSTR source, HLSTR destination,
                             Direction direction) {
    CipherContext* context = liveContext(handle);
    if (context == nullptr) {
        return ERR_BAD_HANDLE;
    }
    // Asked before the source handle is tested: the host reports 0 for a null source, which the
    // length checks then refuse as 105 or 117.
    const WORD sourceLength = VBGetHlstrLen(source);
    if (context->bufferSize == 0) {
        return postToOwner(*context, ERR_NO_BUFFER);
    }
    if (static_cast<WORD>(context->bufferSize) > sourceLength) {
        return postToOwner(*context, ERR_SOURCE_TOO_SHORT);
    }
    if (source == 0) {
        return postToOwner(*context, ERR_NO_SOURCE);
    }
    if (destination == 0) {
        return postToOwner(*context, ERR_NO_DEST);
    }
    if (const std::int16_t status = checkCipherState(*context); status != StatusOk) {
        return postToOwner(*context, status);
    }
    context->encrypting = static_cast<std::int16_t>(direction);
    const auto* sourceBytes = reinterpret_cast<const std::uint8_t*>(VBDerefHlstr(source));
    if (const std::int16_t status =
            stageStringOutput(*context, sourceBytes, sourceLength, destination);
        status != StatusOk) {
        return postToOwner(*context, status);
    }
    return StatusOk;
}

}  // namespace

}  // namespace morvane

extern "C" std::int16_t MVENCRYPTBUFFER(std::int16_t handle, void* source,
                                        void* destination) noexcept {
    return morvane::transformMemory(handle, source, destination, morvane::Direction::Encrypt);
}

extern "C" std::int16_t MVDECRYPTBUFFER(std::int16_t handle, void* source,
                                        void* destination) noexcept {
    return morvane::transformMemory(handle, source, destination, morvane::Direction::Decrypt);
}

extern "C" std::int16_t MVENCRYPTSTRING(std::int16_t handle, HLSTR source,
                                        HLSTR destination) noexcept {
    return morvane::transformString(handle, source, destination, morvane::Direction::Encrypt);
}

extern "C" std::int16_t MVDECRYPTSTRING(std::int16_t handle, HLSTR source,
                                        HLSTR destination) noexcept {
    return morvane::transformString(handle, source, destination, morvane::Direction::Decrypt);
}
