/*
 * Fills a buffer from the system's preferred random generator, piece by piece if need be; an empty
 * buffer succeeds without a request.
 */
#include "os/entropy.hpp"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>

namespace morvane::os {

bool readEntropy(std::span<std::byte> bytes) noexcept {
    // The length goes to BCryptGenRandom as a 32-bit ULONG: a larger span is split, as the cast
    // would cut it short.
    constexpr std::size_t LargestRequest = ULONG_MAX;
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t part = std::min(bytes.size() - filled, LargestRequest);
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + filled),
                              static_cast<ULONG>(part), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            return false;
        }
        filled += part;
    }
    return true;
}

}  // namespace morvane::os
