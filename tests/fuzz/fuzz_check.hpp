// What a fuzz target does when an invariant breaks: say which, then abort so that libFuzzer
// keeps the input as a finding.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"

namespace morvane::fuzz {

// Through the sanitizers' report channel, which stays open when libFuzzer closes the target's
// standard error (-close_fd_mask).
[[noreturn]] inline void fail(const std::string& message) {
    __sanitizer_report_error_summary(message.c_str());
    std::abort();
}

inline void require(bool holds, const char* invariant) {
    if (!holds) {
        fail(std::string("invariant broken: ") + invariant);
    }
}

// A host call that must succeed, with the host's reason when it did not.
inline void requireHost(standin::HostError error, const char* what) {
    if (error != standin::HostError::None) {
        fail(std::string("host refused: ") + what + ": " + standin::describe(error));
    }
}

}  // namespace morvane::fuzz
