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

}  // namespace morvane::os
