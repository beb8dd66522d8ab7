#include "memory_at_exit.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace morvane::test_support {
namespace {

// What the child reports through its exit code when it could not start the program.
constexpr int CannotStart = 126;
constexpr std::size_t ReadPiece = 1 << 16;
constexpr int PageSize = 4096;

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool readable = false;
    bool dumped = true;  // false for memory marked "do not dump" (dd)
    std::string name;
};

// All that a descriptor opened on a /proc file gives, read from its start.
std::string textOf(int descriptor) {
    std::string text;
    std::array<char, ReadPiece> piece{};
    off_t offset = 0;
    ssize_t got = 0;
    while ((got = ::pread(descriptor, piece.data(), piece.size(), offset)) > 0) {
        text.append(piece.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    if (got < 0) {
        throw std::runtime_error("cannot read the traced program's smaps: " +
                                 std::string(std::strerror(errno)));
    }
    return text;
}

// The mappings of the process as its /proc/PID/smaps lists them, with their VmFlags.
std::vector<Mapping> mappingsOf(int smapsDescriptor) {
    std::istringstream smaps(textOf(smapsDescriptor));
    std::vector<Mapping> mappings;
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.starts_with("VmFlags:") && !mappings.empty()) {
            mappings.back().dumped = (" " + line + " ").find(" dd ") == std::string::npos;
            continue;
        }
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space ||
            line.find_first_not_of("0123456789abcdef") != dash) {
            continue;  // a "Key: value" line
        }
        Mapping mapping;
        mapping.start = std::stoull(line.substr(0, dash), nullptr, 16);
        mapping.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        std::istringstream fields(line.substr(space + 1));
        std::string permissions, offset, device, inode;
        fields >> permissions >> offset >> device >> inode;
        mapping.readable = permissions.starts_with('r');
        std::getline(fields >> std::ws, mapping.name);
        mappings.push_back(mapping);
    }
    return mappings;
}

// The bytes of `mapping`; pages the kernel will not hand over (a guard page) read as zeros.
std::vector<std::uint8_t> bytesOf(int memory, const Mapping& mapping) {
    std::vector<std::uint8_t> bytes(mapping.end - mapping.start);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t piece = std::min(ReadPiece, bytes.size() - done);
        const ssize_t got =
            ::pread(memory, bytes.data() + done, piece, static_cast<off_t>(mapping.start + done));
        // A piece that fails is retried page by page, so that one bad page loses no others.
        if (got <= 0 && piece > PageSize) {
            for (std::size_t page = 0; page < piece; page += PageSize) {
                (void)::pread(memory, bytes.data() + done + page, PageSize,
                              static_cast<off_t>(mapping.start + done + page));
            }
        }
        done += got > 0 ? static_cast<std::size_t>(got) : piece;
    }
    return bytes;
}

// A process's memory and its map, opened at its exit. The tool is closed to every process of
// its user by then (its worker from birth), so only root may open them.
struct ProcessMemory {
    int memory = -1;
    int smaps = -1;

    void open(pid_t process) {
        close();
        const std::string folder = "/proc/" + std::to_string(process);
        memory = ::open((folder + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        smaps = ::open((folder + "/smaps").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0 || smaps < 0) {
            throw std::runtime_error("cannot open the traced program's memory: " +
                                     std::string(std::strerror(errno)));
        }
    }
    void close() {
        for (int* descriptor : {&memory, &smaps}) {
            if (*descriptor >= 0) {
                ::close(*descriptor);
                *descriptor = -1;
            }
        }
    }
    ~ProcessMemory() { close(); }
};

// Every readable mapping, those marked "do not dump" too: a secret must be gone from them as
// well, whether or not a core would hold them. Only the sanitizer's shadow memory is left out,
// terabytes reserved and marked "do not dump", which holds no byte of the program's own.
constexpr std::uint64_t LargestUndumped = std::uint64_t{64} << 20;

std::vector<MemoryRegion> memoryOf(const ProcessMemory& process) {
    std::vector<MemoryRegion> regions;
    for (const Mapping& mapping : mappingsOf(process.smaps)) {
        // The kernel's own pages ([vvar], [vsyscall]) hold nothing of the program's.
        if (!mapping.readable || mapping.name.starts_with("[v") ||
            (!mapping.dumped && mapping.end - mapping.start > LargestUndumped)) {
            continue;
        }
        regions.push_back({mapping.start, mapping.name, bytesOf(process.memory, mapping)});
    }
    return regions;
}

// The test's environment, with LeakSanitizer off in a sanitized program: it cannot run under a
// tracer, and the leaks are the other suites' business.
std::vector<std::string> tracedEnvironment() {
    constexpr std::string_view Sanitizer = "ASAN_OPTIONS=";
    std::vector<std::string> environment;
    std::string sanitizer = std::string(Sanitizer) + "detect_leaks=0";
    for (char** setting = environ; *setting != nullptr; ++setting) {
        const std::string_view text = *setting;
        if (text.starts_with(Sanitizer)) {
            sanitizer = std::string(text) + ":detect_leaks=0";
        } else {
            environment.emplace_back(text);
        }
    }
    environment.push_back(sanitizer);
    return environment;
}

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t waitFor(pid_t child, int& status) {
    pid_t waited = 0;
    while ((waited = ::waitpid(child, &status, __WALL)) < 0 && errno == EINTR) {
    }
    return waited;
}

// The write end of the program's input pipe, kept full while the run waits for output and
// never closed before the run ends, so that the tool always has more to do.
struct InputFeed {
    int writeEnd = -1;
    InputFeed(std::array<int, 2> pipe, bool used) {
        if (!used) {
            return;
        }
        ::close(pipe[0]);
        writeEnd = pipe[1];
        ::fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    }
    InputFeed(const InputFeed&) = delete;
    InputFeed& operator=(const InputFeed&) = delete;
    ~InputFeed() {
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }
    void topUp() const {
        constexpr std::size_t Bytes = 16 << 10;
        const std::vector<std::uint8_t> input(Bytes, 'a');
        while (::write(writeEnd, input.data(), input.size()) > 0) {
        }
    }
};

// Waits for the next stop or end of `child`; with an `endingSignal` not yet sent, feeds the
// input, polls, and sends the signal once the program has written something to `outPath`.
pid_t waitOrSignal(pid_t child, int& status, int& endingSignal, const std::string& outPath,
                   const InputFeed& feed) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (endingSignal != 0) {
        const pid_t waited = ::waitpid(-1, &status, WNOHANG | __WALL);
        if (waited != 0) {
            if (waited > 0 || errno != EINTR) {
                return waited;
            }
            continue;
        }
        feed.topUp();
        struct stat output {};
        if ((::stat(outPath.c_str(), &output) == 0 && output.st_size > 0) ||
            std::chrono::steady_clock::now() > deadline) {
            ::kill(child, endingSignal);
            endingSignal = 0;
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return waitFor(-1, status);
}

}  // namespace

MemoryAtExit runToMemoryAtExit(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingFolder,
                               const std::filesystem::path& streamsFolder, int endingSignal) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings = tracedEnvironment();
    std::vector<char*> envp;
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    const std::string outPath = (streamsFolder / "out").string();
    const std::string errPath = (streamsFolder / "err").string();

    std::array<int, 2> inputPipe{-1, -1};
    if (endingSignal != 0 && ::pipe2(inputPipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        const int input = endingSignal != 0 ? inputPipe[0] : ::open("/dev/null", O_RDONLY);
        const int output = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || errors < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
            ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0 ||
            ::chdir(workingFolder.c_str()) != 0 ||
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(CannotStart);
        }
        // The program stops at its exec, where the parent sets the options.
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(CannotStart);
    }

    int status = 0;
    if (waitFor(child, status) != child || !WIFSTOPPED(status)) {
        throw std::runtime_error("the traced program did not start: exit " +
                                 std::to_string(exitCodeOf(status)));
    }
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                         PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL)) != 0) {
        ::kill(child, SIGKILL);
        waitFor(child, status);
        throw std::runtime_error("cannot trace the program");
    }
    // The program and every process it forks (the one that works once the program has closed
    // itself to its user), each continued after its stop with the signal that stopped it.
    MemoryAtExit result;
    std::set<pid_t> traced{child};
    std::set<pid_t> started;
    pid_t stopped = child;
    int signalToPass = 0;
    InputFeed feed(inputPipe, endingSignal != 0);
    while (true) {
        ::ptrace(PTRACE_CONT, stopped, nullptr, reinterpret_cast<void*>(signalToPass));
        signalToPass = 0;
        stopped = waitOrSignal(child, status, endingSignal, outPath, feed);
        if (stopped < 0) {
            throw std::runtime_error("lost the traced program");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            traced.erase(stopped);
            if (stopped == child) {
                result.exitCode = exitCodeOf(status);
            }
            if (traced.empty()) {
                return result;
            }
            stopped = -1;
            continue;
        }
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXIT) {
            // The process has called exit, or a signal ends it; its memory is still all there.
            ProcessMemory memory;
            memory.open(stopped);
            ++result.processes;
            for (MemoryRegion& region : memoryOf(memory)) {
                // Named for the process that held it: the one started, or one it forked.
                region.name = (stopped == child ? "tool " : "forked ") + region.name;
                result.regions.push_back(std::move(region));
            }
            continue;
        }
        if (event == PTRACE_EVENT_FORK) {
            unsigned long forked = 0;
            ::ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &forked);
            traced.insert(static_cast<pid_t>(forked));
            continue;
        }
        // A forked process starts with a stop of its own; any other signal is passed on.
        const bool firstStop = started.insert(stopped).second && stopped != child;
        const int signalNumber = WSTOPSIG(status);
        if (event == 0 && signalNumber != SIGTRAP && !(firstStop && signalNumber == SIGSTOP)) {
            signalToPass = signalNumber;
        }
    }
}

std::vector<std::string> placesOf(const MemoryAtExit& memory,
                                  const std::vector<std::uint8_t>& pattern) {
    std::vector<std::string> places;
    for (const MemoryRegion& region : memory.regions) {
        const std::uint8_t* const begin = region.bytes.data();
        const std::uint8_t* const end = begin + region.bytes.size();
        const std::uint8_t* place = begin;
        while (const void* found = ::memmem(place, static_cast<std::size_t>(end - place),
                                            pattern.data(), pattern.size())) {
            place = static_cast<const std::uint8_t*>(found);
            std::ostringstream where;
            where << region.name << (region.name.ends_with(" ") ? "[anonymous]" : "") << "@0x"
                  << std::hex << region.start << "+0x" << (place - begin) << ", amid \"";
            // What lies around it, printable bytes as they are: it tells whose copy it is.
            constexpr std::ptrdiff_t Around = 48;
            for (const std::uint8_t* byte = std::max(begin, place - Around);
                 byte < std::min(end, place + static_cast<std::ptrdiff_t>(pattern.size()) + Around);
                 ++byte) {
                where << (*byte >= ' ' && *byte < 0x7f ? static_cast<char>(*byte) : '.');
            }
            where << "\"";
            places.push_back(where.str());
            ++place;
        }
    }
    return places;
}

}  // namespace morvane::test_support
