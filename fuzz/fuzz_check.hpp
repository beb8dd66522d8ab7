// What a fuzz target does when an invariant breaks: say which, then abort so that libFuzzer
// keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/standin/vb_program.hpp"

namespace morvane::fuzz {

inline void require(bool holds, const char* invariant) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", invariant);
        std::abort();
    }
}

// A host call that must succeed, with the host's reason when it did not.
inline void requireHost(standin::HostError error, const char* what) {
    if (error != standin::HostError::None) {
        std::fprintf(stderr, "host refused: %s: %s\n", what, standin::describe(error));
        std::abort();
    }
}

}  // namespace morvane::fuzz
