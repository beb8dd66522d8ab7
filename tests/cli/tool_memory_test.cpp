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

// While the tool works, its command line as the process list shows it holds no key text: the
// tool overwrites it once it has taken it.
TEST_F(ToolMemory, KeyTextLeavesTheListedCommandLine) {
    for (const KeyGiven& way : KeyWays) {
        SCOPED_TRACE(way.label);
        // Reading from a pipe that stays open, the tool waits for more input until it is closed.
        RunningProgram tool(MORVANE_TOOL_PATH, cipherArguments("encrypt", way, "-", "-"),
                            folder.path());
        tool.writeInput(plain);
        const std::string listed = "/proc/" + std::to_string(tool.pid()) + "/cmdline";
        std::string commandLine;
        EXPECT_TRUE(eventually(
            [&] {
                const Bytes bytes = readFile(listed);
                commandLine.assign(bytes.begin(), bytes.end());
                // Until the program has started, the line may be empty or the test's own.
                return commandLine.find("encrypt") != std::string::npos &&
                       commandLine.find(Key) == std::string::npos;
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
    const std::string process = "/proc/" + std::to_string(tool.pid());
    // Once its listed command line has lost the key, the tool holds it and waits for input.
    ASSERT_TRUE(eventually(
        [&] {
            const Bytes bytes = readFile(process + "/cmdline");
            const std::string commandLine(bytes.begin(), bytes.end());
            return commandLine.find("encrypt") != std::string::npos &&
                   commandLine.find(Key) == std::string::npos;
        },
        std::chrono::seconds(10)));
    struct stat status {};
    ASSERT_EQ(::stat((process + "/environ").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << "the running tool's /proc/PID/environ belongs to its user: "
                                    "it is dumpable";
    EXPECT_NE(readingAsUser(tool.pid(), user), 0)
        << "a process of the same user read the memory of the tool that holds a key";
    if (::getuid() == 0) {
        // Root may still look: the key text's own pages are writable and left out of dumps.
        const Bytes bytes = readFile(process + "/smaps");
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

}  // namespace
}  // namespace morvane::test_support
