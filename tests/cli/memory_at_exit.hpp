// Runs a program to its end under ptrace and takes what its memory holds at the moment it exits,
// before the kernel tears the address space down: every readable mapping a core dump would hold,
// of the program and of every process it forks. Needs root: the tool closes itself to its user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvane::test_support {

struct MemoryRegion {
    std::uint64_t start = 0;
    // "tool " or "forked " (whose memory it is), then the mapped file, [heap], [stack], or
    // nothing for anonymous memory
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct MemoryAtExit {
    int exitCode = -1;  // the signal number plus 128 when a signal ended it
    int processes = 0;  // whose memory was taken: the program and those it forked
    std::vector<MemoryRegion> regions;
};

// Runs `program` with `arguments` in `workingFolder`, standard input from /dev/null and its
// output streams into `streamsFolder` ("out", "err"). With an `endingSignal`, standard input is
// instead a pipe that stays open with some bytes in it, and the program gets the signal as soon
// as it has written something to standard output: in the middle of its work.
MemoryAtExit runToMemoryAtExit(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingFolder,
                               const std::filesystem::path& streamsFolder, int endingSignal = 0);

// Where `pattern` occurs in the memory: "[heap]+0x1a40" for each place; empty when nowhere.
std::vector<std::string> placesOf(const MemoryAtExit& memory,
                                  const std::vector<std::uint8_t>& pattern);

}  // namespace morvane::test_support
