/*
 * Gives the system's page size, or 4096 if it reports no power of two.
 */
#include "os/page_size.hpp"

#include <windows.h>

namespace morvane::os {

std::size_t pageBytes() noexcept {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::size_t bytes = system.dwPageSize;
    return bytes != 0 && (bytes & (bytes - 1)) == 0 ? bytes : 4096;
}

}  // namespace morvane::os
