// `morvane random-key` on a system whose entropy cannot be read: the library makes no key, so
// the tool prints none and fails, instead of printing one that could be guessed. The tool runs
// in-process with the system call refused; the library, loaded as the tool loads it, finds this
// program's getrandom before the C library's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/exit_codes.hpp"
#include "cli/tool.hpp"

namespace {
bool RefuseEntropy = false;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (RefuseEntropy) {
        errno = ENOSYS;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

struct ToolRun {
    int exitCode = 0;
    std::string output;
    std::string errors;
};

ToolRun runTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "morvane");
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ToolRun run;
    run.exitCode =
        morvane::cli::runToolReportingErrors(static_cast<int>(arguments.size()), pointers.data());
    run.output = ::testing::internal::GetCapturedStdout();
    run.errors = ::testing::internal::GetCapturedStderr();
    return run;
}

TEST(ToolWithoutEntropy, RandomKeyPrintsNoKeyAndFails) {
    ::setenv("MORVANE_VBX", MORVANE_LIBRARY_PATH, 1);
    for (const char* parity : {"", "--parity"}) {
        SCOPED_TRACE(parity);
        std::vector<std::string> arguments{"random-key"};
        if (*parity != '\0') {
            arguments.emplace_back(parity);
        }
        RefuseEntropy = true;
        const ToolRun run = runTool(arguments);
        RefuseEntropy = false;
        EXPECT_EQ(run.exitCode, morvane::cli::ExitFailure);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("ERR_NO_ENTROPY"), std::string::npos) << run.errors;
    }
}

}  // namespace
