// The key schedule of FIPS 46 into a context.
#pragma once

#include <cstdint>
#include <span>

#include "record/cipher_context.hpp"

namespace morvane {

// Fills context.schedule with K1 to K16 of `key` (one byte per S-box, see CipherContext); the
// parity bits take no part. Touches nothing else in the context, and wipes the forms of the old
// key that its slot kept (key_forms.hpp).
void buildKeySchedule(CipherContext& context, std::span<const std::uint8_t, 8> key);

}  // namespace morvane
