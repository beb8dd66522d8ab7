// The tool leaves no key material behind: at the moment it exits, after an encrypt or a decrypt
// with the key given on the command line or in a file, or after a key command, its memory holds
// neither the key text (in either case, as given or with odd parity), nor the key's bytes, nor
// any of its subkeys; and while it runs, its listed command line no longer shows the key.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>

#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <csignal>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "memory_at_exit.hpp"
#include "tests/support/test_data.hpp"
#include "tool_runner.hpp"

namespace morvane::test_support {
namespace {

// Its bytes do not all have odd parity, so the tool's odd-parity copy is a second key text.
constexpr const char* Key = "5a1fc24e9d03b786";
constexpr const char* Vector = "0f1e2d3c4b5a6978";
constexpr const char* Output = "result-of-the-traced-run";
constexpr std::size_t KeyBytes = 8;
constexpr std::size_t PlainLength = 5000;

// K1 to K16 of the key by FIPS 46's schedule, as the cipher instance keeps them: one byte per
// S-box, its six subkey bits in the low bits.
constexpr std::size_t SubkeyCount = 16;
constexpr std::array<const char*, SubkeyCount> Subkeys{
    "1338080a073b0e1f", "2c100e292b021f2f", "24110a011f2f2b07", "04112b141d2c173b",
    "05070304233b350b", "042415243b2f1d30", "320404251e1c3d2e", "20180c2d370d321a",
    "3a28120a261b373c", "1e08080a3a1d3a31", "0809201a1636383f", "090221162f35261c",
    "0926301020170f37", "132214303d3a2a25", "332810193c203f1f", "221406233d3b1606",
};

using Pattern = std::vector<std::uint8_t>;

struct Secret {
    std::string name;
    Pattern bytes;
};

std::string hexOf(const Pattern& bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

Pattern withOddParity(Pattern bytes) {
    for (std::uint8_t& byte : bytes) {
        if (std::popcount(byte) % 2 == 0) {
            byte ^= 1;
        }
    }
    return bytes;
}

// Every form of the key a copy could take.
std::vector<Secret> keyMaterial() {
    const Pattern given = parseHex(Key);
    const Pattern odd = withOddParity(given);
    std::vector<Secret> secrets;
    for (const auto& [label, bytes] : {std::pair{"key", given}, std::pair{"odd-parity key", odd}}) {
        for (const bool upperCase : {false, true}) {
            const std::string text = hexOf(bytes, upperCase);
            const std::string name =
                std::string(label) + (upperCase ? " text in upper case" : " text");
            secrets.push_back({name, textBytes(text)});
            // A freed copy may have lost its start to the allocator's own use of the block.
            secrets.push_back({"first half of the " + name, textBytes(text.substr(0, KeyBytes))});
            secrets.push_back({"second half of the " + name, textBytes(text.substr(KeyBytes))});
        }
        secrets.push_back({std::string(label) + " bytes", bytes});
    }
    for (std::size_t round = 0; round < Subkeys.size(); ++round) {
        secrets.push_back({"subkey K" + std::to_string(round + 1), parseHex(Subkeys[round])});
    }
    return secrets;
}

// The process the tool forked to do its work, or 0 while there is none.
pid_t workerOf(pid_t tool) {
    const std::string path =
        "/proc/" + std::to_string(tool) + "/task/" + std::to_string(tool) + "/children";
    const Bytes bytes = readFile(path);
    std::istringstream children(std::string(bytes.begin(), bytes.end()));
    pid_t worker = 0;
    children >> worker;
    return worker;
}

struct KeyGiven {
    const char* label;
    std::vector<std::string> arguments;
};

const std::array<KeyGiven, 3> KeyWays{{
    {"--key", {"--key", Key}},
    {"-K (openssl's spelling)", {"-K", Key}},
    {"--key-file", {"--key-file", "key"}},
}};

std::vector<std::string> cipherArguments(const std::string& command, const KeyGiven& way,
                                         const std::string& in, const std::string& out) {
    std::vector<std::string> arguments{command, "-m", "cbc", "--iv", Vector};
    arguments.insert(arguments.end(), way.arguments.begin(), way.arguments.end());
    arguments.insert(arguments.end(), {"-i", in, "-o", out, "--no-progress"});
    return arguments;
}

// A folder with the key in a file that only its owner may read, and some plain text.
class ToolMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 &&
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name())
                .starts_with("NoKeyMaterial")) {
            GTEST_SKIP() << "the tool's memory is closed to every process of its user: only "
                            "root reads it at exit";
        }
        writeFile(folder / "key", textBytes(std::string(Key) + "\n"));
        std::filesystem::permissions(folder / "key", std::filesystem::perms::owner_read);
        for (std::size_t index = 0; index < plain.size(); ++index) {
            plain[index] = static_cast<std::uint8_t>('a' + index % 26);
        }
        writeFile(folder / "plain", plain);
    }

    // The tool's memory as it exits after a successful run with `arguments`.
    MemoryAtExit runToExit(const std::vector<std::string>& arguments) {
        MemoryAtExit memory =
            runToMemoryAtExit(MORVANE_TOOL_PATH, arguments, folder.path(), folder.path());
        const Bytes errors = readFile(folder / "err");
        EXPECT_EQ(memory.exitCode, 0) << std::string(errors.begin(), errors.end());
        EXPECT_FALSE(memory.regions.empty());
        return memory;
    }

    void expectNoKeyMaterial(const MemoryAtExit& memory) {
        // The tool, and the process it forked to do the work.
        EXPECT_EQ(memory.processes, 2);
        for (const Secret& secret : secrets) {
            for (const std::string& place : placesOf(memory, secret.bytes)) {
                ADD_FAILURE() << "the " << secret.name << " is still in " << place;
            }
        }
    }

    ScratchFolder folder;
    Bytes plain = Bytes(PlainLength);
    const std::vector<Secret> secrets = keyMaterial();
};

TEST_F(ToolMemory, NoKeyMaterialSurvivesEncryptOrDecrypt) {
    for (const KeyGiven& way : KeyWays) {
        for (const std::string command : {"encrypt", "decrypt"}) {
            SCOPED_TRACE(command + " with the key given by " + way.label);
            const bool encrypt = command == "encrypt";
            if (!encrypt) {
                // Cipher text to decrypt, from an ordinary run.
                RunOptions options;
                options.workingFolder = folder.path();
                ASSERT_EQ(runProgram(MORVANE_TOOL_PATH,
                                     cipherArguments("encrypt", way, "plain", "cipher"), options)
                              .exitCode,
                          0);
            }
            const MemoryAtExit memory =
                runToExit(cipherArguments(command, way, encrypt ? "plain" : "cipher", Output));
            if (!encrypt) {
                EXPECT_EQ(readFile(folder / Output), plain);
            }
            // The search sees the memory the arguments were in: the output's name is there.
            EXPECT_FALSE(placesOf(memory, textBytes(Output)).empty());
            expectNoKeyMaterial(memory);
        }
    }
}

// Many files at once: each worker thread's stack and its stream held the key's schedule.
TEST_F(ToolMemory, NoKeyMaterialSurvivesARunOfManyFiles) {
    for (const std::string name : {"a", "b", "c", "d"}) {
        writeFile(folder / name, plain);
    }
    for (const KeyGiven& way : {KeyWays[0], KeyWays[2]}) {
        SCOPED_TRACE(std::string("the key given by ") + way.label);
        std::vector<std::string> arguments{"encrypt", "--iv", Vector};
        arguments.insert(arguments.end(), way.arguments.begin(), way.arguments.end());
        arguments.insert(arguments.end(), {"--suffix", ".des", "-j", "4", "a", "b", "c", "d"});
        const MemoryAtExit memory = runToExit(arguments);
        EXPECT_EQ(readFile(folder / "d.des").size(), (PlainLength / 8 + 1) * 8);
        expectNoKeyMaterial(memory);
    }
}

// The key commands too, though set-parity prints the key (with odd parity) as its answer.
TEST_F(ToolMemory, NoKeyMaterialSurvivesTheKeyCommands) {
    const std::string oddKey = hexOf(withOddParity(parseHex(Key)), false);
    for (const std::string command : {"weak-key", "set-parity"}) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(command + (fromFile ? " --key-file" : " HEX"));
            const MemoryAtExit memory =
                runToExit(fromFile ? std::vector<std::string>{command, "--key-file", "key"}
                                   : std::vector<std::string>{command, Key});
            const Bytes output = readFile(folder / "out");
            EXPECT_EQ(std::string(output.begin(), output.end()),
                      command == "set-parity" ? oddKey + "\n"
                                              : "not weak: the key is not a DES weak or "
                                                "semi-weak key\n");
            expectNoKeyMaterial(memory);
        }
    }
}

// A signal that ends the tool in the middle of its work leaves nothing behind either.
TEST_F(ToolMemory, NoKeyMaterialSurvivesASignal) {
    for (const auto& [signalNumber, name] : std::vector<std::pair<int, const char*>>{
             {SIGINT, "SIGINT"},
             {SIGTERM, "SIGTERM"},
             {SIGHUP, "SIGHUP"},
             {SIGPIPE, "SIGPIPE"},
             {SIGXFSZ, "SIGXFSZ"},
             {SIGUSR1, "SIGUSR1"},
         }) {
        for (const KeyGiven& way : {KeyWays[0], KeyWays[2]}) {
            SCOPED_TRACE(std::string(name) + " with the key given by " + way.label);
            const MemoryAtExit memory =
                runToMemoryAtExit(MORVANE_TOOL_PATH, cipherArguments("encrypt", way, "-", "-"),
                                  folder.path(), folder.path(), signalNumber);
            EXPECT_EQ(memory.exitCode, 128 + signalNumber);
            EXPECT_FALSE(readFile(folder / "out").empty()) << "the signal came before the work";
            EXPECT_FALSE(memory.regions.empty());
            expectNoKeyMaterial(memory);
        }
    }
}

// Spellings that are refused hold a key all the same, until the tool ends.
TEST_F(ToolMemory, NoKeyMaterialSurvivesARefusedSpelling) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"encrypt", "-ak" + std::string(Key), "-v", Vector},
             {"encrypt", "-ak", Key, "-v", Vector},
             {"encrypt", "-k" + std::string(Key), "-v", Vector},
             {"encrypt", "-k", Key, "-v", Vector, "-nopad"},
             {"-k", Key, "encrypt"},
         }) {
        SCOPED_TRACE(arguments[1]);
        const MemoryAtExit memory =
            runToMemoryAtExit(MORVANE_TOOL_PATH, arguments, folder.path(), folder.path());
        EXPECT_EQ(memory.exitCode, 2);
        expectNoKeyMaterial(memory);
    }
}

// While the tool works, its command line as the process list shows it holds no key text: the
// tool overwrites it once it has taken it.
TEST_F(ToolMemory, KeyTextLeavesTheListedCommandLine) {
    for (const KeyGiven& way : KeyWays) {
        SCOPED_TRACE(way.label);
        // Reading from a pipe that stays open, the tool waits for more input until it is closed.
        RunningProgram tool(MORVANE_TOOL_PATH, cipherArguments("encrypt", way, "-", "-"),
                            folder.path());
        tool.writeInput(plain);
        // Both the tool and the process it forks to do the work.
        EXPECT_TRUE(eventually(
            [&] {
                const pid_t worker = workerOf(tool.pid());
                if (worker == 0) {
                    return false;
                }
                for (const pid_t process : {tool.pid(), worker}) {
                    const Bytes bytes = readFile("/proc/" + std::to_string(process) + "/cmdline");
                    const std::string commandLine(bytes.begin(), bytes.end());
                    // Until the program has started, the line may be empty or the test's own.
                    if (commandLine.find("encrypt") == std::string::npos ||
                        commandLine.find(Key) != std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(tool.finish(), 0) << tool.errors();
    }
}

// What a process of `user` gets when it reaches for `process`'s memory: 0 when it may read it
// (through /proc/PID/mem or by attaching with ptrace), else the errno of the first refusal.
int readingAsUser(pid_t process, uid_t user) {
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgroups(0, nullptr) != 0 && ::getuid() == 0) {
            ::_exit(126);
        }
        if (::getuid() != user && (::setgid(user) != 0 || ::setuid(user) != 0)) {
            ::_exit(126);
        }
        const std::string memory = "/proc/" + std::to_string(process) + "/mem";
        const int descriptor = ::open(memory.c_str(), O_RDONLY);
        if (descriptor < 0) {
            ::_exit(errno);
        }
        ::close(descriptor);
        if (::ptrace(PTRACE_ATTACH, process, nullptr, nullptr) != 0) {
            ::_exit(errno);
        }
        // Attached: let the stop it caused pass, and the tool go on.
        int stopped = 0;
        ::waitpid(process, &stopped, __WALL);
        ::ptrace(PTRACE_DETACH, process, nullptr, nullptr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(reader, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While the tool holds a key it is not dumpable, even as an ordinary user: its /proc files
// belong to root, no core is written, and no other process of the same user may read its
// memory or attach to it. Root runs the tool as nobody, so that root's own rights prove nothing.
// As root, the run is of a copy of the tool that nobody may reach wherever the build lies.
TEST_F(ToolMemory, WhileItHoldsAKeyNoProcessOfItsUserReadsItsMemory) {
    const uid_t user = ::getuid() == 0 ? otherUser() : ::getuid();
    std::optional<CopyForUser> copy;
    if (user != ::getuid()) {
        try {
            copy.emplace(MORVANE_TOOL_PATH,
                         std::vector<std::filesystem::path>{MORVANE_LIBRARY_PATH}, user);
        } catch (const std::exception& failure) {
            if (otherUserMayBeMissing()) {
                GTEST_SKIP() << "MORVANE_TESTS_WITHOUT_OTHER_USER is set and " << failure.what();
            }
            FAIL() << "root's processes prove nothing here, and " << failure.what()
                   << "; set MORVANE_TESTS_WITHOUT_OTHER_USER=1 to skip this test";
        }
    }
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    RunningProgram tool(copy ? copy->program().string() : MORVANE_TOOL_PATH,
                        cipherArguments("encrypt", KeyWays[0], "-", "-"), folder.path(), user,
                        copy ? copy->environment() : std::vector<std::string>{});
    tool.writeInput(plain);
    // The tool and the process it forks to do the work, once the worker's listed command line
    // has lost the key: it holds the key then, and waits for input.
    pid_t worker = 0;
    ASSERT_TRUE(eventually(
        [&] {
            worker = workerOf(tool.pid());
            const Bytes bytes =
                worker > 0 ? readFile("/proc/" + std::to_string(worker) + "/cmdline") : Bytes{};
            const std::string commandLine(bytes.begin(), bytes.end());
            return commandLine.find("encrypt") != std::string::npos &&
                   commandLine.find(Key) == std::string::npos;
        },
        std::chrono::seconds(10)));
    for (const pid_t process : {tool.pid(), worker}) {
        const std::string place = "/proc/" + std::to_string(process);
        SCOPED_TRACE(place);
        struct stat status {};
        ASSERT_EQ(::stat((place + "/environ").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << "its /proc/PID/environ belongs to its user: it is dumpable";
        EXPECT_NE(readingAsUser(process, user), 0)
            << "a process of the same user read the memory of the tool that holds a key";
    }
    if (::getuid() == 0) {
        // Root may still look: the key text's own pages are writable and left out of dumps.
        const Bytes bytes = readFile("/proc/" + std::to_string(worker) + "/smaps");
        std::istringstream smaps(std::string(bytes.begin(), bytes.end()));
        bool keptFromDumps = false;
        for (std::string line; std::getline(smaps, line);) {
            keptFromDumps = keptFromDumps || (line.starts_with("VmFlags:") &&
                                              (line + " ").find(" wr ") != std::string::npos &&
                                              (line + " ").find(" dd ") != std::string::npos);
        }
        EXPECT_TRUE(keptFromDumps)
            << "no writable page of the tool is marked to be left out of dumps";
    }
    tool.closeInput();
    EXPECT_EQ(tool.finish(), 0) << tool.errors();
}

// The readable regions of a process as /proc/PID/maps lists them, start and end, but the
// kernel's own and reservations too large to be the program's data.
std::vector<std::pair<std::uint64_t, std::uint64_t>> readableRegions(const std::string& maps) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, name;
        fields >> range >> permissions >> offset >> device >> inode >> name;
        const auto dash = range.find('-');
        if (dash == std::string::npos || !permissions.starts_with('r') || name.starts_with("[v")) {
            continue;
        }
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // A sanitizer's shadow memory, terabytes reserved, holds none of the program's bytes.
        constexpr std::uint64_t Largest = std::uint64_t{256} << 20;
        if (end - start <= Largest) {
            regions.emplace_back(start, end);
        }
    }
    return regions;
}

// Writing to a pipe whose reader is gone fails with EPIPE while this lives.
struct IgnoredBrokenPipes {
    IgnoredBrokenPipes() { previous = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredBrokenPipes() { std::signal(SIGPIPE, previous); }
    IgnoredBrokenPipes(const IgnoredBrokenPipes&) = delete;
    IgnoredBrokenPipes& operator=(const IgnoredBrokenPipes&) = delete;
    void (*previous)(int) = nullptr;
};

// What the reader reports.
enum ReaderReport : std::uint8_t { FoundNothing, FoundTheKey, NeverOpened };

// A process of the tool's user that starts the tool and opens its memory at the tool's first
// instruction (the tool stands stopped there, traced, until the descriptor is got, and then runs
// on untraced), and again and again after, as fast as it can, until the tool closes itself; it
// keeps the first descriptor and the last ones it got. A reader that only raced the tool would
// lose the race under load and prove nothing. Once `maps` arrives (the tool's map, as root reads it
// while the tool holds the key), it reads every region through each descriptor and reports whether
// the key text or the key's bytes are there. Runs in a forked process; never returns.
[[noreturn]] void readEarly(uid_t user, const CopyForUser& copy,
                            const std::vector<std::string>& arguments,
                            const std::filesystem::path& folder, int input, int report, int maps,
                            const std::vector<Pattern>& patterns) {
    if ((::getuid() != user &&
         (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ||
        ::chdir(folder.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<std::string> words{copy.program().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> settings = copy.environment();
    for (std::string& setting : settings) {
        ::putenv(setting.data());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t tool = ::fork();
    if (tool == 0) {
        const int output = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || errors < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
            ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0 ||
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input);
    const std::string memoryPath = "/proc/" + std::to_string(tool) + "/mem";
    constexpr std::size_t Kept = 64;
    std::vector<int> descriptors;
    std::size_t opened = 0;
    // Stopped by its exec, before the loader or the tool has run a single instruction.
    int started = 0;
    if (::waitpid(tool, &started, 0) != tool || !WIFSTOPPED(started)) {
        (void)!::write(report, &tool, sizeof tool);
        const std::uint8_t never = NeverOpened;
        (void)!::write(report, &never, sizeof never);
        ::_exit(WIFEXITED(started) ? WEXITSTATUS(started) : 126);
    }
    if (const int first = ::open(memoryPath.c_str(), O_RDONLY | O_CLOEXEC); first >= 0) {
        descriptors.push_back(first);
        ++opened;
    }
    ::ptrace(PTRACE_DETACH, tool, nullptr, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int descriptor = ::open(memoryPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            if (opened > 0) {
                break;  // closed now: the descriptors got before are all there is
            }
            continue;
        }
        ++opened;
        if (descriptors.size() == Kept) {
            ::close(descriptors[1]);
            descriptors.erase(descriptors.begin() + 1);
        }
        descriptors.push_back(descriptor);
    }
    const pid_t toolPid = tool;
    (void)!::write(report, &toolPid, sizeof toolPid);
    std::string mapText;
    std::array<char, 4096> piece{};
    for (ssize_t got = 0; (got = ::read(maps, piece.data(), piece.size())) > 0;) {
        mapText.append(piece.data(), static_cast<std::size_t>(got));
    }
    std::uint8_t found = opened == 0 ? NeverOpened : FoundNothing;
    std::vector<std::uint8_t> bytes;
    for (const auto& [start, end] : readableRegions(mapText)) {
        bytes.resize(end - start);
        for (const int descriptor : descriptors) {
            const ssize_t got =
                ::pread(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(start));
            for (const Pattern& pattern : patterns) {
                if (got > 0 && ::memmem(bytes.data(), static_cast<std::size_t>(got), pattern.data(),
                                        pattern.size()) != nullptr) {
                    found = FoundTheKey;
                }
            }
        }
    }
    (void)!::write(report, &found, sizeof found);
    int status = 0;
    ::waitpid(tool, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// A process of the tool's user that opened the tool's memory before the tool turned
// non-dumpable keeps that descriptor, and the kernel does not check it again: it still reads
// nothing of a key the tool reads from a file, since the tool reads it in a process whose
// memory is new. Root runs the tool and the reader as nobody; as anyone else, as themselves.
TEST_F(ToolMemory, AReaderThatOpenedTheMemoryEarlyFindsNoKeyFromAKeyFile) {
    constexpr uid_t Nobody = 65534;
    const uid_t user = ::getuid() == 0 ? Nobody : ::getuid();
    if (::getuid() != 0) {
        GTEST_SKIP() << "the map of the tool that holds the key is root's to read";
    }
    std::optional<CopyForUser> copy;
    try {
        copy.emplace(MORVANE_TOOL_PATH, std::vector<std::filesystem::path>{MORVANE_LIBRARY_PATH},
                     user);
    } catch (const std::exception& failure) {
        if (otherUserMayBeMissing()) {
            GTEST_SKIP() << "MORVANE_TESTS_WITHOUT_OTHER_USER is set and " << failure.what();
        }
        FAIL() << "root's processes prove nothing here, and " << failure.what()
               << "; set MORVANE_TESTS_WITHOUT_OTHER_USER=1 to skip this test";
    }
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    ASSERT_EQ(::chown((folder / "key").c_str(), user, user), 0);
    std::vector<Pattern> patterns{parseHex(Key)};
    for (const bool upperCase : {false, true}) {
        patterns.push_back(textBytes(hexOf(parseHex(Key), upperCase)));
    }
    std::array<int, 2> input{}, report{}, maps{};
    ASSERT_EQ(::pipe(input.data()), 0);
    ASSERT_EQ(::pipe2(report.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(maps.data(), O_CLOEXEC), 0);
    // A tool that ended early must fail the test, not end it.
    const IgnoredBrokenPipes ignored;
    const pid_t reader = ::fork();
    if (reader == 0) {
        for (const int unused : {input[1], report[0], maps[1]}) {
            ::close(unused);
        }
        readEarly(user, *copy, cipherArguments("encrypt", KeyWays[2], "-", "-"), folder.path(),
                  input[0], report[1], maps[0], patterns);
    }
    ::close(input[0]);
    ::close(report[1]);
    ::close(maps[0]);
    pid_t tool = 0;
    ASSERT_EQ(::read(report[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
    // The tool holds the key once it has written some cipher text; the input is kept coming
    // until it has, and the pipe open after, so that it waits for more.
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(eventually(
        [&] {
            while (::write(input[1], plain.data(), plain.size()) > 0) {
            }
            struct stat output {};
            return ::stat((folder / "out").c_str(), &output) == 0 && output.st_size > 0;
        },
        std::chrono::seconds(10)))
        << "the tool wrote nothing: " << [&] {
               const Bytes errors = readFile(folder / "err");
               return std::string(errors.begin(), errors.end());
           }();
    const Bytes map = readFile("/proc/" + std::to_string(tool) + "/maps");
    ASSERT_EQ(::write(maps[1], map.data(), map.size()), static_cast<ssize_t>(map.size()));
    ::close(maps[1]);
    std::uint8_t found = NeverOpened;
    ASSERT_EQ(::read(report[0], &found, sizeof found), 1);
    ::close(input[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the tool failed: "
        << std::string(readFile(folder / "err").begin(), readFile(folder / "err").end());
    EXPECT_NE(found, NeverOpened)
        << "the reader could not open the tool's memory even at the tool's first instruction";
    EXPECT_NE(found, FoundTheKey)
        << "a descriptor opened before the tool turned non-dumpable read the key";
}

}  // namespace
}  // namespace morvane::test_support
