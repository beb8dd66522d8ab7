#include "os/page_size.hpp"

#include <unistd.h>

namespace morvane::os {

std::size_t pageBytes() noexcept {
    const long bytes = ::sysconf(_SC_PAGESIZE);
    return bytes > 0 && (bytes & (bytes - 1)) == 0 ? static_cast<std::size_t>(bytes) : 4096;
}

}  // namespace morvane::os
