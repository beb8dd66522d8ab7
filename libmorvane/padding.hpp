// PKCS #7 padding to whole 8-byte DES blocks, as openssl enc writes it: the tail rule of ECB and
// CBC streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "morvane/tarnwell.h"

namespace morvane::api {

constexpr std::size_t PaddingBlock = MV_BLOCK_BYTES;

// Pad bytes that follow `length` data bytes: 1 to 8, never 0, so the last byte always says
// how many to strip.
std::size_t paddingLength(std::size_t length);

// Writes `count` pad bytes of value `count` at the start of `tail`.
void writePadding(std::span<std::uint8_t> tail, std::size_t count);

// The number of pad bytes at the end of `lastBlock`, or nothing when they are not a valid
// PKCS #7 padding (a wrong key, a wrong vector or damaged data).
std::optional<std::size_t> paddingOf(std::span<const std::uint8_t, PaddingBlock> lastBlock);

}  // namespace morvane::api
