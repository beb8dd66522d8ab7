// MVRESET: restarts an instance's chain from its vector. Posts nothing, like a bad handle.
#include "instances/context_settings.hpp"
#include "morvane/mv_functions.h"

extern "C" std::int16_t MVRESET(std::int16_t handle) noexcept {
    return morvane::resetContext(handle);
}
