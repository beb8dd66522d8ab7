#include "os/termination.hpp"

#include <signal.h>

#include <array>
#include <atomic>

namespace morvane::os {

namespace {

// Every signal whose default action ends the process and that can be caught. SIGKILL cannot:
// after it a temporary file may remain, under a name that says what it is.
constexpr std::array CaughtSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2,   SIGPIPE,
                                   SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                                   SIGIO,   SIGSYS,  SIGSTKFLT, SIGPWR};

std::atomic<TerminationCleanup> InstalledCleanup{nullptr};

void onSignal(int signalNumber) {
    if (const TerminationCleanup cleanup = InstalledCleanup.load()) {
        cleanup();
    }
    // End as the signal would have ended the process, so its parent sees the real cause.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

}  // namespace

void onTermination(TerminationCleanup cleanup) noexcept {
    InstalledCleanup.store(cleanup);
    struct sigaction action {};
    action.sa_handler = cleanup == nullptr ? SIG_DFL : onSignal;
    ::sigfillset(&action.sa_mask);
    for (const int signalNumber : CaughtSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace morvane::os
