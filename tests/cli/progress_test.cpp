// The progress text: on a terminal the bar fills the line short of its last column, however
// wide the terminal, and the tool finds the terminal's width; in a log the numbers stand alone.
#include "cli/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tool_runner.hpp"

namespace morvane::cli {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

TEST(ProgressText, FitsEveryTerminalWidthShortOfTheLastColumn) {
    for (const int width : {20, 41, 42, 60, 80, 132, 300}) {
        SCOPED_TRACE(width);
        for (const std::uint64_t done : {std::uint64_t{0}, 3 * MiB, 10 * MiB}) {
            const std::string text = progressText(done, 10 * MiB, width);
            EXPECT_LE(text.size(), static_cast<std::size_t>(width - 1)) << text;
            // Wide enough for a bar: it takes all the room the numbers leave.
            if (width >= 60) {
                EXPECT_EQ(text.size(), static_cast<std::size_t>(width - 1)) << text;
                EXPECT_EQ(text.front(), '[');
            }
        }
    }
}

TEST(ProgressText, TheBarFillsWithTheShareDone) {
    const std::string text = progressText(5 * MiB, 10 * MiB, 80);
    const auto filled = static_cast<std::size_t>(std::count(text.begin(), text.end(), '#'));
    const auto open = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) - 2;
    // Half the bar, rounded down; the two dots of "5.0" and "10.0" are no bar.
    EXPECT_TRUE(open == filled || open == filled + 1) << text;
    EXPECT_GT(filled, 20U) << text;
    EXPECT_NE(text.find(" 50%  5.0 of 10.0 MiB"), std::string::npos) << text;
}

TEST(ProgressText, NarrowTerminalsAndLogsGetTheNumbersAlone) {
    EXPECT_EQ(progressText(3 * MiB, 10 * MiB, 0), " 30%  3.0 of 10.0 MiB");
    EXPECT_EQ(progressText(3 * MiB, 10 * MiB, 30), " 30%  3.0 of 10.0 MiB");
    EXPECT_EQ(progressText(3 * MiB, 10 * MiB, 11), " 30%  3.0 ");
    // A stream's size is not known: no share, no bar.
    EXPECT_EQ(progressText(3 * MiB, std::nullopt, 80), "3.0 MiB");
}

}  // namespace
}  // namespace morvane::cli

namespace morvane::test_support {
namespace {

// The tool on a terminal of a known width, through script(1)'s pseudo-terminal: each picture
// of the bar, between carriage returns, fits short of the last column.
TEST(ProgressOnATerminal, TheBarFitsTheTerminalsWidth) {
    const ScratchFolder folder;
    writeFile(folder / "big", Bytes(std::size_t{1} << 20, 0x5a));
    for (const int columns : {50, 120}) {
        SCOPED_TRACE(columns);
        const std::string command =
            "stty cols " + std::to_string(columns) + " && exec " + MORVANE_TOOL_PATH +
            " encrypt -k 133457799bbcdff1 -v 0f1e2d3c4b5a6978 --progress"
            " -i '" +
            (folder / "big").string() + "' -o '" + (folder / "out").string() + "'";
        const RunResult run = runProgram("script", {"-qec", command, "/dev/null"});
        if (run.exitCode == 127) {
            GTEST_SKIP() << "no script(1) on this machine";
        }
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const std::string shown = run.outputText();
        std::size_t bars = 0;
        for (std::size_t start = 0; start < shown.size();) {
            const std::size_t end = std::min(shown.find('\r', start), shown.size());
            const std::string picture = shown.substr(start, end - start);
            if (picture.starts_with("[")) {
                ++bars;
                EXPECT_EQ(picture.size(), static_cast<std::size_t>(columns - 1)) << picture;
            }
            start = end + 1;
        }
        EXPECT_GT(bars, 0U) << shown;
    }
}

// What the tool writes when standard output is a terminal, through script(1)'s pseudo-terminal:
// cipher bytes only when asked to go elsewhere or as text.
TEST(OnATerminal, CipherBytesAreRefusedUnlessTextOrAFileIsAsked) {
    const ScratchFolder folder;
    writeFile(folder / "in", textBytes("Account PIN: 4711"));
    const std::string in = " -i '" + (folder / "in").string() + "'";
    const std::string keys = " -k 133457799bbcdff1 -v 0f1e2d3c4b5a6978";
    const RunResult encrypted = runProgram(
        MORVANE_TOOL_PATH, {"encrypt", "-a", "-k", "133457799bbcdff1", "-v", "0f1e2d3c4b5a6978",
                            "-i", (folder / "in").string(), "-o", (folder / "b64").string()});
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errors;
    struct Row {
        std::string name;
        std::string arguments;
        int exitCode;
        std::string shown;
    };
    const auto line = [](std::initializer_list<std::string_view> parts) {
        std::string joined;
        for (const std::string_view part : parts) {
            joined += part;
        }
        return joined;
    };
    const std::string out = " -o '" + (folder / "out").string() + "'";
    const std::string b64 = " -i '" + (folder / "b64").string() + "'";
    for (const Row& row : std::vector<Row>{
             {"binary cipher text", line({"encrypt", keys, in}), 2,
              "cipher text is binary and standard output is a terminal"},
             {"base64", line({"encrypt -a", keys, in}), 0, "\r\n"},
             {"hexadecimal text", line({"encrypt --hex", keys, in}), 0, "\r\n"},
             {"into a file", line({"encrypt", keys, in, out}), 0, ""},
             {"decrypted text", line({"decrypt -a", keys, b64}), 0, "Account PIN: 4711"},
         }) {
        SCOPED_TRACE(row.name);
        const RunResult run = runProgram(
            "script", {"-qec", std::string(MORVANE_TOOL_PATH) + " " + row.arguments, "/dev/null"});
        if (run.exitCode == 127) {
            GTEST_SKIP() << "no script(1) on this machine";
        }
        EXPECT_EQ(run.exitCode, row.exitCode) << run.outputText();
        EXPECT_NE(run.outputText().find(row.shown), std::string::npos) << run.outputText();
    }
}

// Many files on a terminal: one bar for the whole run, which counts the files.
TEST(OnATerminal, ProgressOfManyFilesCountsTheFiles) {
    const ScratchFolder folder;
    writeFile(folder / "a", Bytes(std::size_t{1} << 20, 0x5a));
    writeFile(folder / "b", Bytes(std::size_t{1} << 20, 0xa5));
    const std::string command = "stty cols 120 && exec " + std::string(MORVANE_TOOL_PATH) +
                                " encrypt -k 133457799bbcdff1 -v 0f1e2d3c4b5a6978 --progress "
                                "--suffix .des '" +
                                (folder / "a").string() + "' '" + (folder / "b").string() + "'";
    const RunResult run = runProgram("script", {"-qec", command, "/dev/null"});
    if (run.exitCode == 127) {
        GTEST_SKIP() << "no script(1) on this machine";
    }
    ASSERT_EQ(run.exitCode, 0) << run.outputText();
    EXPECT_NE(run.outputText().find(" of 2 files  "), std::string::npos) << run.outputText();
    EXPECT_NE(run.outputText().find("2 files done, none failed"), std::string::npos);
}

}  // namespace
}  // namespace morvane::test_support
