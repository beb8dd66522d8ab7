// What every function of the C edge shares: one call at a time, nothing thrown across it, and
// a control opened with its properties checked and set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "api/control_program.hpp"
#include "morvane/cipher.h"

namespace morvane::api {

// The control's library keeps one table of cipher instances and one engine for the whole
// process, and the host stand-in is not re-entrant: one call at a time.
std::mutex& apiLock();

template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        const std::lock_guard<std::mutex> hold(apiLock());
        return body();
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    } catch (...) {
        return MV_ERR_HOST;
    }
}

// Checks the settings, starts a program and draws a control with them; 0 or the code of the
// setting refused. Takes the lock itself.
int openControl(std::unique_ptr<ControlProgram>& program, int mode, int feedbackBits,
                int bufferSize, int parityCheck, const char* keyText, const char* ivText);

// Whether the bytes written and the bytes read share memory without starting at the same
// address: the control reads each unit before it writes it only when the two are the same.
inline bool partlyOverlap(const std::uint8_t* out, std::size_t outSize, const std::uint8_t* in,
                          std::size_t inSize) {
    if (out == in || outSize == 0 || inSize == 0) {
        return false;
    }
    const std::less<const std::uint8_t*> before;
    return before(out, in + inSize) && before(in, out + outSize);
}

}  // namespace morvane::api
