// How the control tells a program about the result of a run-time step: the code goes into
// Status, and any code but 0 raises Fault.
#pragma once

#include <cstdint>

#include "standin/vbapi.hpp"

namespace morvane {

void reportStatus(HCTL control, std::int16_t code);

}  // namespace morvane
