// What every function of the C edge shares: nothing thrown across it.
#pragma once

#include <new>

#include "morvane/cipher.h"

namespace morvane::api {

// Runs `body`, turning a failed allocation into the control's code for it.
template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    } catch (...) {
        return MV_ERR_HOST;
    }
}

}  // namespace morvane::api
