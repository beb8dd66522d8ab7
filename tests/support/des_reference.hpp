// The one reference every suite checks DES against, over whole units only: OpenSSL's libcrypto
// in ECB, CBC, CFB-k and OFB-k, or where there is no OpenSSL (Windows), the system's own DES
// from the CryptoAPI with the modes over it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::test_support {

using Bytes = std::vector<std::uint8_t>;

// Values as DESMode gives them: 0 ECB, 1 CBC, 2 CFB, 3 OFB.
struct DesSetting {
    int mode = 0;
    int feedbackBits = 64;  // CFB and OFB: 8 to 64 in steps of 8
};

// Transforms `input`, whose length must be a whole number of units (8 bytes in ECB and CBC,
// feedbackBits / 8 in CFB and OFB), with the key's schedule (its parity bits ignored) starting
// from `chain`, which ends as OpenSSL's chaining value (ECB leaves it alone). OFB encrypts and
// decrypts alike.
Bytes referenceDes(DesSetting setting, std::span<const std::uint8_t, 8> key,
                   std::span<std::uint8_t, 8> chain, bool encrypting,
                   std::span<const std::uint8_t> input);

// One block through DES with the key's schedule, its parity bits ignored.
std::array<std::uint8_t, 8> referenceBlock(std::span<const std::uint8_t, 8> key,
                                           std::array<std::uint8_t, 8> block, bool encrypting);

}  // namespace morvane::test_support
