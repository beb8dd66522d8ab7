// The four modes of FIPS 81 over one instance's buffer: ECB, CBC, CFB-k and OFB-k.
#pragma once

#include <array>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane {

// CFB and OFB: the modes that run the cipher over a shift register, a feedback width at a time.
inline bool isFeedbackMode(std::int16_t mode) {
    return mv_is_feedback_mode(mode) != 0;
}

// The feedback widths CFB and OFB can count their units by: 8, 16, ..., 64 bits. Anything else,
// 0 above all (an instance whose width was never set), would make a unit of no bytes.
inline bool isFeedbackWidth(std::int16_t blockBits) {
    return mv_is_feedback_width(blockBits) != 0;
}

// Runs the instance's mode over its first bufferSize bytes: every whole unit (8 bytes in ECB
// and CBC, blockBits / 8 in CFB and OFB) of `source` goes to `destination`, which may be the
// same buffer; the bytes after the last whole unit are not written. A CFB or OFB instance
// without a feedback width of 8 to 64 bits in steps of 8 transforms nothing.
void transformBuffer(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination);

// CFB-k and OFB-k over `count` bytes, carrying the register in context.chain. blockBits must be
// 8 to 64 in steps of 8.
void cfbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count);
void ofbTransform(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                  std::int16_t count);

}  // namespace morvane
