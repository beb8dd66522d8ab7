// The host's property messages: reading RandomKey makes a new key, and a property set at run
// time reaches the control's cipher instance, its result going to Status and Fault.
#pragma once

#include <cstdint>

#include "standin/vbapi.hpp"

namespace morvane {

// Replaces the RandomKey text with a fresh random key, with odd parity when ParityCheck is on.
// 0, or 118 with no RandomKey text when the system's entropy cannot be read.
std::int16_t refreshRandomKey(HCTL control);

// Before the host's default processing of VBM_GETPROPERTY for property `index`.
void onGetProperty(HCTL control, WORD index);
// Before the host's default processing of VBM_SETPROPERTY; the host has already stored the new
// value of a set-data property in the instance data.
void onSetProperty(HCTL control, WORD index, LONG value);

}  // namespace morvane
