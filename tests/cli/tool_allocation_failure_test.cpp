// The tool's whole encrypt and decrypt runs, driven in-process, once for each global allocation
// of the host they make with that one refused. The library runs the engine directly, so the
// runs take no global memory at all: the first run reaches no refusal and gives the output of an
// undisturbed run, and a refusal, were one reached, would have to end with a clear message
// naming the library's status, the old output file as it was and no block behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/exit_codes.hpp"
#include "cli/tool.hpp"
#include "tests/cli/tool_runner.hpp"
#include "tests/control/allocation_sweep.hpp"

namespace {

using morvane::test_support::AllocationSweep;
using morvane::test_support::Bytes;
using morvane::test_support::readFile;
using morvane::test_support::ScratchFolder;
using morvane::test_support::writeFile;

constexpr char Key[] = "0123456789abcdef";
constexpr char Vector[] = "1234567890abcdef";

struct ToolRun {
    int exitCode = 0;
    std::string errors;
};

// The tool as main() runs it, standard error captured.
ToolRun runTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "morvane");
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    ToolRun run;
    run.exitCode =
        morvane::cli::runToolReportingErrors(static_cast<int>(arguments.size()), pointers.data());
    run.errors = ::testing::internal::GetCapturedStderr();
    return run;
}

class ToolAllocationFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("MORVANE_VBX", MORVANE_LIBRARY_PATH, 1);
        // Three calls of the default 8192 bytes and a shorter last one: the tool sets a smaller
        // BufferSize for it, which takes a new work buffer.
        Bytes plain(20000);
        for (std::size_t index = 0; index < plain.size(); ++index) {
            plain[index] = static_cast<std::uint8_t>(index * 13 + 5);
        }
        writeFile(folder / "plain", plain);
    }
    void TearDown() override { ::unsetenv("MORVANE_VBX"); }

    std::vector<std::string> command(const char* verb, const char* input, const char* output) {
        return {verb,
                "-m",
                "cbc",
                "-k",
                Key,
                "-v",
                Vector,
                "-i",
                (folder / input).string(),
                "-o",
                (folder / output).string()};
    }

    // Sweeps one command: every refused run fails cleanly, the last run matches `expected`.
    int sweep(const std::vector<std::string>& arguments, const Bytes& expected) {
        const Bytes old{'o', 'l', 'd'};
        AllocationSweep allocations;
        return allocations.run([&](AllocationSweep& current) {
            writeFile(folder / "out", old);
            ToolRun run;
            const bool refused = current.refusedDuring([&] { run = runTool(arguments); });
            if (refused) {
                EXPECT_EQ(run.exitCode, morvane::cli::ExitFailure) << run.errors;
                EXPECT_TRUE(run.errors.find("status 113 ERR_NO_SLOT") != std::string::npos ||
                            run.errors.find("status 111 ERR_NO_MEMORY") != std::string::npos)
                    << run.errors;
                EXPECT_EQ(readFile(folder / "out"), old) << "a failed run leaves the old output";
            } else {
                EXPECT_EQ(run.exitCode, morvane::cli::ExitSuccess) << run.errors;
                EXPECT_EQ(readFile(folder / "out"), expected);
            }
        });
    }

    ScratchFolder folder;
};

TEST_F(ToolAllocationFailure, EncryptAndDecryptRuns) {
    const ToolRun reference = runTool(command("encrypt", "plain", "cipher"));
    ASSERT_EQ(reference.exitCode, morvane::cli::ExitSuccess) << reference.errors;
    const Bytes cipher = readFile(folder / "cipher");

    const int encryptFailures = sweep(command("encrypt", "plain", "out"), cipher);
    const int decryptFailures =
        sweep(command("decrypt", "cipher", "out"), readFile(folder / "plain"));
    std::printf("tool runs: %d allocation failures injected into encrypt, %d into decrypt\n",
                encryptFailures, decryptFailures);
    EXPECT_EQ(encryptFailures, 0);
    EXPECT_EQ(decryptFailures, 0);
}

}  // namespace
