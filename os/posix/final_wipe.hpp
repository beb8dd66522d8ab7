// The end of a process that may have held secrets (one a signal stops, say): every page of private
// writable memory it has in use (the heap, the stacks, every object's data, the registers saved
// for the handler) is overwritten with zeros, and the process then ends by the signal, as the
// system would have ended it. Only system calls are made once the wipe has begun, since the C
// library's own state is wiped with the rest.
#pragma once

#include <cstddef>

namespace morvane::os::posix {

// Reserves the stack the signal handlers run on, which the wipe leaves alone; false when the
// system gives none (the handlers then pass signals on without a wipe).
bool reserveHandlerStack() noexcept;
bool onHandlerStack() noexcept;

// Wipes and ends the process: by `signalNumber`, or with `exitCode` when that is 0. Of the stack
// it runs on, it wipes what lies above its own frame; every other stack goes whole. Runs in a
// handler on the reserved stack with every signal blocked, or where nothing else runs.
[[noreturn]] void wipeMemoryAndEnd(int signalNumber, int exitCode) noexcept;

}  // namespace morvane::os::posix
