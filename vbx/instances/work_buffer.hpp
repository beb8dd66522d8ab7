// The work buffer of an instance: a global-memory block of bufferSize bytes in which the string
// transforms stage their output, so it may hold plaintext.
#pragma once

#include "record/cipher_context.hpp"

namespace morvane {

// Wipes and frees the instance's work buffer, if it has one, and leaves bufferHandle 0.
void freeWorkBuffer(CipherContext& context);

}  // namespace morvane
