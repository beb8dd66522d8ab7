/*
 * Encrypts or decrypts a buffer as separate blocks, CBC, CFB or OFB, using the settings and chain
 * in a cipher context. transformBuffer loops over 8-byte blocks itself and hands the two feedback
 * modes to one shared template. The chain carries over from call to call, so call order matters.
 * The work blocks are shared by every handle, so block transforms must not run at the same time.
 */
#include "engine/modes.hpp"

#include <algorithm>
#include <cstring>

#include "engine/des_block.hpp"
#include "instances/cipher_slots.hpp"

namespace morvane {

Block WorkBlock{};
Block SavedBlock{};
std::array<Block, SlotCount> FeedbackRegisters{};

namespace {

constexpr int BlockBytes = 8;

void xorInto(Block& target, const Block& other) {
    for (int index = 0; index < BlockBytes; ++index) {
        target[index] ^= other[index];
    }
}

// Shifts the register left by `unit` bytes of `before` and feeds the unit's bytes in at the
// bottom.
void shiftFeedbackIn(Block& registerBytes, const Block& before, const Block& feedback, int unit) {
    // With unit 1, bytes 1 to 7 of `before` move to 0 to 6 and feedback[0] becomes byte 7; with
    // unit 8 this copy is empty and the feedback replaces the whole register.
    std::copy(before.begin() + unit, before.end(), registerBytes.begin());
    std::copy(feedback.begin(), feedback.begin() + unit, registerBytes.end() - unit);
}

// The shared loop of CFB and OFB; CipherFeedback picks which bytes feed back (cipher text or cipher
// output).
template <bool CipherFeedback>
void feedbackTransform(CipherContext& context, const std::uint8_t* source,
                       std::uint8_t* destination, std::int16_t count) {
    const int unit = context.blockBits / 8;
    const int units = count / unit;
    Block& shiftRegister = FeedbackRegisters[context.slot];
    shiftRegister = context.chain;
    for (int index = 0; index < units; ++index) {
        // cryptBlock overwrites the register with cipher output, but the shift needs the bytes
        // that went in.
        const Block before = shiftRegister;
        cryptBlock(context, shiftRegister);  // always encrypts in CFB and OFB
        Block feedback{};
        for (int offset = 0; offset < unit; ++offset) {
            // Read before the write below, so source and destination may be the same buffer.
            const std::uint8_t input = source[offset];
            const std::uint8_t output = input ^ shiftRegister[offset];
            if constexpr (CipherFeedback) {
                // The cipher text feeds back: the output when encrypting, the input otherwise.
                feedback[offset] = context.encrypting != 0 ? output : input;
            } else {
                // Independent of the data, so encrypting and decrypting are the same operation.
                feedback[offset] = shiftRegister[offset];
            }
            destination[offset] = output;
        }
        shiftFeedbackIn(shiftRegister, before, feedback, unit);
        source += unit;
        destination += unit;
    }
    context.chain = shiftRegister;
}

}  // namespace

void cfbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count) {
    feedbackTransform<true>(context, source, destination, count);
}

void ofbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count) {
    feedbackTransform<false>(context, source, destination, count);
}

void transformBuffer(std::int16_t handle, const std::uint8_t* source, std::uint8_t* destination) {
    CipherContext& context = *contextOf(handle);
    const std::int16_t count = context.bufferSize;
    if (isFeedbackMode(context.mode)) {
        // Checked before the width becomes a divisor; a refused width leaves destination and chain
        // untouched.
        if (!isFeedbackWidth(context.blockBits)) {
            return;
        }
        if (context.mode == ModeCfb) {
            cfbTransform(context, source, destination, count);
        } else {
            ofbTransform(context, source, destination, count);
        }
        return;
    }
    const bool chained = context.mode == ModeCbc;
    const bool encrypting = context.encrypting != 0;
    // A count of 100 gives 12 blocks: 96 bytes are written and the last 4 of destination are left
    // alone.
    for (int blocks = count / BlockBytes; blocks > 0; --blocks) {
        std::memcpy(WorkBlock.data(), source, BlockBytes);
        if (chained) {
            // When decrypting, this cipher text is the next chain value, and cryptBlock is about
            // to replace it in WorkBlock.
            SavedBlock = WorkBlock;
            if (encrypting) {
                xorInto(WorkBlock, context.chain);
            }
        }
        cryptBlock(context, WorkBlock);
        if (chained) {
            if (encrypting) {
                context.chain = WorkBlock;
            } else {
                xorInto(WorkBlock, context.chain);
                context.chain = SavedBlock;
            }
        }
        std::memcpy(destination, WorkBlock.data(), BlockBytes);
        source += BlockBytes;
        destination += BlockBytes;
    }
}

}  // namespace morvane
