// What the control asks of the host before each step: which mode the program is in, and in
// which segment the control's host strings live.
#pragma once

#include "standin/vbapi.hpp"
#include "standin/win_types.hpp"

namespace morvane {

inline bool atRunTime() {
    return VBGetMode() == MODE_RUN;
}
inline bool atDesignTime() {
    return VBGetMode() == MODE_DESIGN;
}

// Host strings are made in the segment that the control handle's high half names.
inline WORD segmentOf(HCTL control) {
    return static_cast<WORD>(control >> 16);
}

}  // namespace morvane
