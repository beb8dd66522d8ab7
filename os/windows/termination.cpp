#include "os/termination.hpp"

#include <windows.h>

#include <atomic>

namespace morvane::os {

namespace {

std::atomic<TerminationCleanup> InstalledCleanup{nullptr};

// Runs on a thread the system starts for the event. Returning FALSE hands the event on to
// the default handler, which ends the process with STATUS_CONTROL_C_EXIT.
BOOL WINAPI onConsoleEvent(DWORD /*event*/) {
    if (const TerminationCleanup cleanup = InstalledCleanup.load()) {
        cleanup();
    }
    return FALSE;
}

}  // namespace

void onTermination(TerminationCleanup cleanup) noexcept {
    const bool wasInstalled = InstalledCleanup.exchange(cleanup) != nullptr;
    if (cleanup != nullptr && !wasInstalled) {
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    } else if (cleanup == nullptr && wasInstalled) {
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
}

void wipeMemoryWhenEnded() noexcept {}

void leaveTerminationToFirstThread() noexcept {}

void takeTerminationInThisThread() noexcept {}

bool terminationTakenInThisThread() noexcept {
    return true;
}

}  // namespace morvane::os
