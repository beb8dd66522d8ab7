// The one reference every suite checks DES against: OpenSSL's libcrypto in ECB, CBC, CFB-k and
// OFB-k, over whole units only.
#pragma once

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
Bytes opensslDes(DesSetting setting, std::span<const std::uint8_t, 8> key,
                 std::span<std::uint8_t, 8> chain, bool encrypting,
                 std::span<const std::uint8_t> input);

}  // namespace morvane::test_support
