// The record of one cipher instance. Field order and widths are those of the original record;
// every part of the library reads and writes it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "morvane/tarnwell.h"
#include "standin/win_types.hpp"

namespace morvane {

// A DES block in bytes, as the public header gives it.
constexpr int BlockBytes = MV_BLOCK_BYTES;
using Block = std::array<std::uint8_t, BlockBytes>;

// Values of CipherContext::mode, as programs know them.
enum CipherMode : std::int16_t {
    ModeEcb = MV_MODE_ECB,
    ModeCbc = MV_MODE_CBC,
    ModeCfb = MV_MODE_CFB,
    ModeOfb = MV_MODE_OFB
};

// A DES block in bits: the only width ECB and CBC take, the widest CFB and OFB take.
constexpr std::int16_t BlockBits = 64;
constexpr int SubkeyCount = 16;
constexpr int SlotCount = 20;

struct CipherContext {
    Block iv;     // the initialisation vector as last set
    Block chain;  // CBC: last cipher block; CFB and OFB: the 64-bit input register
    Block key;    // the key as last loaded, parity bits as given
    // Subkey i (K1 first), one byte per S-box: byte j holds the six subkey bits that meet
    // S-box j+1, the first of them as 32; the top two bits are 0.
    std::array<Block, SubkeyCount> schedule;
    std::int16_t encrypting;  // 1 encrypt, 0 decrypt: the direction of the next transform
    std::int16_t mode;        // CipherMode; any other value runs as ECB
    std::int16_t blockBits;   // CFB and OFB feedback width: 8..64 in steps of 8, 0 until set
    std::int16_t bufferSize;  // bytes per transform and size of the work buffer, never negative
    std::int16_t keySet;
    std::int16_t ivSet;
    std::int16_t slot;     // the record's own index in CipherSlots
    std::uint32_t owner;   // control handle of the owning control
    HGLOBAL selfHandle;    // global-memory block that holds this record
    HGLOBAL bufferHandle;  // the work buffer, 0 when there is none
};

static_assert(offsetof(CipherContext, chain) == 8 && offsetof(CipherContext, key) == 16 &&
              offsetof(CipherContext, schedule) == 24 &&
              offsetof(CipherContext, encrypting) == 152);
static_assert(offsetof(CipherContext, slot) == 164 && sizeof(CipherContext::owner) == 4 &&
              sizeof(CipherContext::selfHandle) == 2 && sizeof(CipherContext::bufferHandle) == 2);

}  // namespace morvane
