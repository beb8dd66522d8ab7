/*
 * Hands the caller's span, viewed as raw bytes, to os::readEntropy.
 */
#include "instances/system_entropy.hpp"

#include "os/entropy.hpp"

namespace morvane {

bool readSystemEntropy(std::span<std::uint8_t> out) {
    return os::readEntropy(std::as_writable_bytes(out));
}

}  // namespace morvane
