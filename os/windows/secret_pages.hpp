// The pages that hold the program's secrets now, as the secret allocator guards and releases
// them: a sweep of the heaps for stray copies of a secret must leave the held ones alone.
#pragma once

#include <cstddef>

namespace morvane::os::windows {

// Whether [memory, memory + bytes) meets pages a Secret holds. True for everything before the
// program guards its secret pages (keepSecretsInProcess), when none is recorded, and once more
// pages were held at a time than the record keeps, so that no held secret is ever taken for a
// stray copy.
bool meetsSecretPages(const void* memory, std::size_t bytes) noexcept;

}  // namespace morvane::os::windows
