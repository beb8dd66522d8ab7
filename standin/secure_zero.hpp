// SecureZeroMemory, as Windows names it, for the programs the host runs: the project's one wipe
// of memory that held a secret.
#pragma once

#include <cstddef>

#include "secret/secret.hpp"

inline void SecureZeroMemory(void* destination, std::size_t length) {
    morvane::wipeSecret(destination, length);
}
