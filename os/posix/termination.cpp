#include "os/termination.hpp"

#include <signal.h>

#include <array>
#include <atomic>

namespace morvane::os {

namespace {

// Every signal whose default action ends the process and that can be caught. SIGKILL cannot.
constexpr std::array CaughtSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2,   SIGPIPE,
                                   SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                                   SIGIO,   SIGSYS,  SIGSTKFLT, SIGPWR};

std::atomic<TerminationCleanup> InstalledCleanup{nullptr};

// The handlers found when the cleanup was installed, put back when it goes: a program that
// runs the tool in-process keeps its own.
std::array<struct sigaction, CaughtSignals.size()> PreviousActions{};

extern "C" void onSignal(int signalNumber) {
    if (const TerminationCleanup cleanup = InstalledCleanup.load()) {
        cleanup();
    }
    // End as the signal would have ended the process, so that its parent sees the cause.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

}  // namespace

void onTermination(TerminationCleanup cleanup) noexcept {
    const bool wasInstalled = InstalledCleanup.exchange(cleanup) != nullptr;
    if (cleanup != nullptr && !wasInstalled) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t index = 0; index < CaughtSignals.size(); ++index) {
            ::sigaction(CaughtSignals[index], &action, &PreviousActions[index]);
        }
    } else if (cleanup == nullptr && wasInstalled) {
        for (std::size_t index = 0; index < CaughtSignals.size(); ++index) {
            ::sigaction(CaughtSignals[index], &PreviousActions[index], nullptr);
        }
    }
}

}  // namespace morvane::os
