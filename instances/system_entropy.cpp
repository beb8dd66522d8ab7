#include "instances/system_entropy.hpp"

#include <sys/random.h>

#include <cerrno>

namespace morvane {

// getrandom blocks until the pool is ready and then does not fail on a booted Linux system; a
// signal may cut it short (EINTR) or a large request come back in parts, and both are retried.
bool readSystemEntropy(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace morvane
