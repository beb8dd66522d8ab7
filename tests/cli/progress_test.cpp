// The progress text: on a terminal the bar fills the line short of its last column, however
// wide the terminal, and the tool finds the terminal's width; in a log the numbers stand alone.
#include "cli/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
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

// As pv shows it: the rate over the time so far, and the time the rest takes at that rate.
TEST(ProgressText, RateAndTimeLeft) {
    struct Row {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        int width;
        double seconds;
        std::string label;
        std::string expected;
    };
    for (const Row& row : std::vector<Row>{
             {30 * MiB, 100 * MiB, 0, 3.0, "", " 30%  30.0 of 100.0 MiB  10.0 MiB/s  0:07 left"},
             {1 * MiB, 4000 * MiB, 0, 1.0, "", "  0%  1.0 of 4000.0 MiB  1.0 MiB/s  1:06:39 left"},
             {6 * MiB, std::nullopt, 0, 2.0, "", "6.0 MiB  3.0 MiB/s"},
             {0, 10 * MiB, 0, 2.0, "", "  0%  0.0 of 10.0 MiB"},
             {3 * MiB, 10 * MiB, 0, 0.0, "", " 30%  3.0 of 10.0 MiB"},
             {5 * MiB, 10 * MiB, 0, 1.0, "3 of 64 files",
              "3 of 64 files   50%  5.0 of 10.0 MiB  5.0 MiB/s  0:01 left"},
         }) {
        EXPECT_EQ(progressText(row.done, row.total, row.width, row.seconds, row.label),
                  row.expected);
    }
    // On a terminal the rate goes where the bar keeps its room, and not where it would not.
    EXPECT_NE(progressText(3 * MiB, 10 * MiB, 100, 1.0).find("3.0 MiB/s  0:02 left"),
              std::string::npos);
    EXPECT_EQ(progressText(3 * MiB, 10 * MiB, 50, 1.0).find("MiB/s"), std::string::npos);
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
