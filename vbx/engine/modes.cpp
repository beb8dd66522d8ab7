/*
 * Turns a byte count into whole units by integer division and hands them to the kernel that fits
 * the context's mode and direction. transformBuffer is the dispatcher: it checks the feedback
 * width before it calls cfbTransform or ofbTransform, which divide by that width unchecked. A mode
 * that is neither feedback nor CBC runs as ECB.
 */
#include "engine/modes.hpp"

#include <climits>

#include "engine/independent_modes.hpp"
#include "engine/serial_modes.hpp"

namespace morvane {

void cfbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count) {
    // With blockBits 24 and count 20, unit is 3, so six units run and two bytes stay unwritten.
    const int unit = context.blockBits / CHAR_BIT;
    if (context.encrypting != 0) {
        feedbackEncrypt(context, true, source, destination, count / unit, unit);
    } else {
        cfbDecrypt(context, source, destination, count / unit, unit);
    }
}

void ofbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count) {
    const int unit = context.blockBits / CHAR_BIT;
    // The direction is not consulted: OFB XORs the same keystream both ways.
    feedbackEncrypt(context, false, source, destination, count / unit, unit);
}

void transformBuffer(CipherContext& context, const std::uint8_t* source,
                     std::uint8_t* destination) {
    const std::int16_t count = context.bufferSize;
    const bool encrypting = context.encrypting != 0;
    if (isFeedbackMode(context.mode)) {
        if (isFeedbackWidth(context.blockBits)) {
            if (context.mode == ModeCfb) {
                cfbTransform(context, source, destination, count);
            } else {
                ofbTransform(context, source, destination, count);
            }
        }
    } else if (context.mode == ModeCbc) {
        if (encrypting) {
            cbcEncrypt(context, source, destination, count / BlockBytes);
        } else {
            cbcDecrypt(context, source, destination, count / BlockBytes);
        }
    } else {
        ecbTransform(context, encrypting, source, destination, count / BlockBytes);
    }
}

}  // namespace morvane
