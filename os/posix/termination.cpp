#include "os/termination.hpp"

#include <signal.h>

#include "os/posix/final_wipe.hpp"

#include <array>
#include <atomic>
#include <csignal>

namespace morvane::os {

namespace {

// Every signal whose default action ends the process and that can be caught. SIGKILL cannot.
constexpr std::array CaughtSignals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,   SIGTRAP,   SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,  SIGUSR2,   SIGPIPE,
                                   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
                                   SIGIO,   SIGSYS,  SIGPWR,  SIGSTKFLT};

std::atomic<TerminationCleanup> InstalledCleanup{nullptr};
// Once set, the handlers stay for the rest of the run, and a signal that ends it wipes memory.
std::atomic<bool> WipeArmed{false};

// The dispositions found when the cleanup was installed: put back when it goes, and passed on
// to when a signal comes, so that a program running the tool in-process keeps its own
// handlers. A signal the process was started with ignored (nohup) stays ignored.
std::array<struct sigaction, CaughtSignals.size()> PreviousActions{};
std::array<bool, CaughtSignals.size()> Installed{};

bool standardAction(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

extern "C" void cleanUpAndPassOn(int signalNumber, siginfo_t* /*details*/, void* /*context*/) {
    if (const TerminationCleanup cleanup = InstalledCleanup.load()) {
        cleanup();
    }
    for (std::size_t index = 0; index < CaughtSignals.size(); ++index) {
        if (CaughtSignals[index] != signalNumber) {
            continue;
        }
        // The signal ends the process: nothing it held is left behind.
        if (WipeArmed.load() && standardAction(PreviousActions[index]) && posix::onHandlerStack()) {
            posix::wipeMemoryAndEnd(signalNumber, 0);
        }
        ::sigaction(signalNumber, &PreviousActions[index], nullptr);
    }
    // Blocked until this handler returns, then handled as it was before.
    std::raise(signalNumber);
}

bool ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void install() {
    struct sigaction action {};
    action.sa_sigaction = cleanUpAndPassOn;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No second signal interrupts the cleanup or the wipe.
    ::sigfillset(&action.sa_mask);
    for (std::size_t index = 0; index < CaughtSignals.size(); ++index) {
        const int signalNumber = CaughtSignals[index];
        Installed[index] = ::sigaction(signalNumber, nullptr, &PreviousActions[index]) == 0 &&
                           !ignored(PreviousActions[index]) &&
                           ::sigaction(signalNumber, &action, nullptr) == 0;
    }
}

void restore() {
    for (std::size_t index = 0; index < CaughtSignals.size(); ++index) {
        if (Installed[index]) {
            ::sigaction(CaughtSignals[index], &PreviousActions[index], nullptr);
            Installed[index] = false;
        }
    }
}

}  // namespace

void onTermination(TerminationCleanup cleanup) noexcept {
    const bool wasInstalled = InstalledCleanup.exchange(cleanup) != nullptr || WipeArmed.load();
    if (cleanup != nullptr && !wasInstalled) {
        install();
    } else if (cleanup == nullptr && wasInstalled && !WipeArmed.load()) {
        restore();
    }
}

void wipeMemoryWhenEnded() noexcept {
    if (WipeArmed.load() || !posix::reserveHandlerStack()) {
        return;
    }
    if (InstalledCleanup.load() == nullptr) {
        install();
    }
    WipeArmed = true;
}

namespace {

// The signals that end the process; the faults a thread raises itself stay with it.
sigset_t endingSignals() noexcept {
    sigset_t caught{};
    ::sigemptyset(&caught);
    for (const int signalNumber : CaughtSignals) {
        if (signalNumber != SIGSEGV && signalNumber != SIGBUS && signalNumber != SIGILL &&
            signalNumber != SIGFPE && signalNumber != SIGTRAP && signalNumber != SIGSYS) {
            ::sigaddset(&caught, signalNumber);
        }
    }
    return caught;
}

}  // namespace

void leaveTerminationToFirstThread() noexcept {
    const sigset_t caught = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &caught, nullptr);
}

void takeTerminationInThisThread() noexcept {
    const sigset_t caught = endingSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

bool terminationTakenInThisThread() noexcept {
    sigset_t current{};
    ::sigemptyset(&current);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return ::sigismember(&current, SIGTERM) == 0;
}

}  // namespace morvane::os
