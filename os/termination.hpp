// What the program does when it is asked to stop from outside: Ctrl+C, Ctrl+Break, its console
// closed, the user logging off, a termination signal. The program still ends as it would have
// (a handler that was there before is passed the signal; otherwise the system's default ends
// it, with the system's exit status); the cleanup only runs first.
#pragma once

namespace morvane::os {

// Runs from a signal handler or the system's console thread: it may only do what is safe
// there (remove a file by a name kept ready, for instance), must not throw, and must do no
// harm when it runs twice.
using TerminationCleanup = void (*)() noexcept;

// Installs `cleanup` for every way of being stopped that can be caught and that is not ignored.
// Called again, it replaces the cleanup; null puts back what was there before the first.
void onTermination(TerminationCleanup cleanup) noexcept;

// From now on, a signal that ends the process (one whose action was the system's default)
// first runs the cleanup and then overwrites with zeros all the memory the process wrote, so
// that no secret it held outlives it; the process still ends by that signal. On Windows, where
// the console's events end the process from a thread of their own, nothing.
void wipeMemoryWhenEnded() noexcept;

// For a thread that works beside the first: the signals that end the process go to the first
// thread, whose handler holds this one still before the wipe.
void leaveTerminationToFirstThread() noexcept;
// Undoes it: the first thread blocks the signals while it starts the others, which inherit
// the block from their first instruction on, then takes them again.
void takeTerminationInThisThread() noexcept;
// Whether this thread takes those signals now (not left to the first thread); on Windows, true.
bool terminationTakenInThisThread() noexcept;

}  // namespace morvane::os
