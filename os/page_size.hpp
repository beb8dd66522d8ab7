// The size of the system's memory pages, the unit in which it locks memory and leaves it out of
// core dumps.
#pragma once

#include <cstddef>

namespace morvane::os {

// A power of two; 4096 where the system does not say.
std::size_t pageBytes() noexcept;

}  // namespace morvane::os
