// The tool's -a/--base64 and --hex as a user runs them: the armoured cipher text is byte for
// byte what `openssl enc -a` writes and reads, hexadecimal text round trips, and text that is
// not armour fails the run with one line and no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_data.hpp"
#include "tool_runner.hpp"

namespace morvane::test_support {
namespace {

// Runs the built tool and the openssl command as separate processes and compares the files they
// write. The fixture keeps the key, vector, input and output files in one scratch folder: morvane
// runs the tool there, while openssl does the same job with the peer program or reports that it
// cannot. Both write under fixed names, so a later call replaces an earlier input. morvane also
// reads and removes its output each time, which keeps one run's result out of the next.
constexpr const char* Key = "133457799bbcdff1";
// Goes to the tool through a file and to openssl as an argument, so both start from the same
// vector and their output can be compared byte for byte.
constexpr const char* Vector = "0f1e2d3c4b5a6978";

std::string hexOf(const Bytes& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // The high four bits come first: 0xa5 gives index 10, then 5, and so the text "a5".
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0f];
    }
    return text;
}

class ArmourTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(folder / "key", textBytes(std::string(Key) + "\n"));
        // Replaces whatever mode the file was created with, so the key file's access does not
        // depend on the machine's umask.
        std::filesystem::permissions(folder / "key", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
        writeFile(folder / "iv", textBytes(std::string(Vector) + "\n"));
    }

    // morvane COMMAND with the key and vector files, `options`, `input` as the input file;
    // the output file's bytes (empty when there is none) replace the standard output.
    RunResult morvane(const std::string& command, const std::vector<std::string>& options,
                      const Bytes& input) {
        writeFile(folder / "in", input);
        std::vector<std::string> arguments{command,
                                           "--key-file",
                                           (folder / "key").string(),
                                           "--iv-file",
                                           (folder / "iv").string(),
                                           "-i",
                                           (folder / "in").string(),
                                           "-o",
                                           (folder / "out").string()};
        // The caller's options come after the file arguments, so a test can add to the command
        // line but need not repeat the files.
        arguments.insert(arguments.end(), options.begin(), options.end());
        RunResult result = runProgram(MORVANE_TOOL_PATH, arguments);
        // A missing output file and an empty one both become empty bytes here, so a test that
        // needs to tell them apart must also look at the exit code.
        result.output =
            std::filesystem::exists(folder / "out") ? readFile(folder / "out") : Bytes{};
        // Without this, a run that fails before writing would appear to return the previous run's
        // output.
        std::filesystem::remove(folder / "out");
        return result;
    }

    // openssl enc with DES and -a, or nothing when this openssl offers no DES.
    std::optional<Bytes> openssl(const std::string& cipher, bool decrypt, const Bytes& input) {
        // Worked out once and then kept for the whole test process. Each choice of provider
        // options is tried with a small DES command and the first that exits with 0 wins. The
        // second choice is an empty list, for an openssl that needs no provider options; an empty
        // optional means that neither worked.
        static const std::optional<std::vector<std::string>> providers = [] {
            for (const std::vector<std::string>& choice :
                 {std::vector<std::string>{"-provider", "legacy", "-provider", "default"},
                  std::vector<std::string>{}}) {
                std::vector<std::string> arguments{"enc", "-des-ecb", "-K", Key};
                arguments.insert(arguments.end(), choice.begin(), choice.end());
                if (runProgram("openssl", arguments).exitCode == 0) {
                    return std::optional(choice);
                }
            }
            return std::optional<std::vector<std::string>>();
        }();
        if (!providers) {
            return std::nullopt;
        }
        writeFile(folder / "peer-in", input);
        // The vector is passed for ECB as well, which does not use one, so a single argument list
        // serves all the ciphers.
        std::vector<std::string> arguments{
            "enc", decrypt ? "-d" : "-e", "-a", "-" + cipher, "-K", Key, "-iv", Vector};
        arguments.insert(arguments.end(), providers->begin(), providers->end());
        arguments.insert(arguments.end(), {"-in", (folder / "peer-in").string(), "-out",
                                           (folder / "peer-out").string()});
        const RunResult result = runProgram("openssl", arguments);
        // Does not stop the helper, because it returns a value; the file is read even after a
        // failed run.
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return readFile(folder / "peer-out");
    }

    // The test framework builds a new fixture for each test, so tests do not see each other's
    // files.
    ScratchFolder folder;
};

struct Peer {
    std::vector<std::string> options;
    std::string cipher;
};

TEST_F(ArmourTest, Base64IsWhatOpensslEncWritesAndReads) {
    // Pairs the tool's options with openssl's name for the same cipher. CFB with 8 bits of
    // feedback is des-cfb8, which works byte by byte and adds no padding.
    const std::vector<Peer> peers{
        {{"-m", "cbc"}, "des-cbc"},
        {{"-m", "ecb"}, "des-ecb"},
        {{"-m", "cfb", "-b", "8"}, "des-cfb8"},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.cipher);
        // Padding to 8-byte blocks moves the line edge: in CBC and ECB both 40 and 47 bytes become
        // 48 and fill one base64 line, while 48 become 56 and start a second. In CFB8 the lengths
        // stay as they are, and empty input gives empty text.
        for (const std::size_t length : {0, 1, 7, 8, 40, 47, 48, 100, 4000, 300001}) {
            SCOPED_TRACE(std::to_string(length) + " bytes");
            const Bytes plain = patternBytes(length, static_cast<unsigned>(length) + 9);
            std::vector<std::string> options = peer.options;
            options.push_back("-a");
            const RunResult ours = morvane("encrypt", options, plain);
            ASSERT_EQ(ours.exitCode, 0) << ours.errors;
            const auto theirs = openssl(peer.cipher, false, plain);
            // Leaves the whole test at the first comparison, not just this length.
            if (!theirs) {
                GTEST_SKIP() << "this openssl enc offers no DES: nothing to compare";
            }
            EXPECT_EQ(ours.output, *theirs);
            EXPECT_EQ(openssl(peer.cipher, true, ours.output), plain);

            // Swaps the last option for its long spelling, so encryption tries -a and decryption
            // tries --base64.
            options.back() = "--base64";
            const RunResult back = morvane("decrypt", options, *theirs);
            ASSERT_EQ(back.exitCode, 0) << back.errors;
            EXPECT_EQ(back.output, plain);
        }
    }
}

TEST_F(ArmourTest, HexIsTheRawCipherTextAsDigits) {
    for (const std::size_t length : {0, 1, 8, 1000, 300001}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const Bytes plain = patternBytes(length, static_cast<unsigned>(length) + 3);
        const RunResult raw = morvane("encrypt", {}, plain);
        ASSERT_EQ(raw.exitCode, 0) << raw.errors;
        const RunResult hex = morvane("encrypt", {"--hex"}, plain);
        ASSERT_EQ(hex.exitCode, 0) << hex.errors;
        // The added line end is right for length 0 too because padding makes the raw cipher text
        // non-empty; the encoder gives no line end for no data.
        EXPECT_EQ(hex.outputText(), hexOf(raw.output) + "\n");
        const RunResult back = morvane("decrypt", {"--hex"}, hex.output);
        ASSERT_EQ(back.exitCode, 0) << back.errors;
        EXPECT_EQ(back.output, plain);
    }
}

TEST_F(ArmourTest, ReadsArmourAsOtherProgramsKeepIt) {
    const Bytes plain = patternBytes(500, 1);
    const Bytes raw = morvane("encrypt", {}, plain).output;
    // Hexadecimal in upper case, a line of 32 digits at a time, with CR LF.
    std::string hex;
    const std::string digits = hexOf(raw);
    // 32 digits are 16 whole bytes, so a line end does not split a digit pair, which the decoder
    // would refuse.
    for (std::size_t offset = 0; offset < digits.size(); offset += 32) {
        for (const char digit : digits.substr(offset, 32)) {
            // toupper is defined only for unsigned char values and EOF, hence the cast before the
            // call.
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
        }
        hex += "\r\n";
    }
    const RunResult fromHex = morvane("decrypt", {"--hex"}, textBytes(hex));
    ASSERT_EQ(fromHex.exitCode, 0) << fromHex.errors;
    EXPECT_EQ(fromHex.output, plain);

    // Base64 on one long line, as openssl enc -A and many libraries write it.
    std::string line;
    // The loop's hidden reference binds to a member of the temporary result, which keeps that
    // result alive until the loop ends.
    for (const std::uint8_t character : morvane("encrypt", {"-a"}, plain).output) {
        if (character != '\n') {
            line += static_cast<char>(character);
        }
    }
    // The blanks before and after the text must be skipped without counting as part of a group.
    const RunResult fromLine = morvane("decrypt", {"-a"}, textBytes("  " + line + "  \r\n"));
    ASSERT_EQ(fromLine.exitCode, 0) << fromLine.errors;
    EXPECT_EQ(fromLine.output, plain);
}

TEST_F(ArmourTest, TheControlsOwnBehaviourTakesArmourToo) {
    // --padding none with a buffer size that leaves bytes as they were inside the data.
    const Bytes plain = patternBytes(333, 2);
    // With 8-byte blocks, a call of 100 bytes covers 96 and leaves 4. 333 bytes make three such
    // calls and one of 33, which leaves 1.
    const std::vector<std::string> control{"--padding", "none", "--buffer-size", "100"};
    const RunResult raw = morvane("encrypt", control, plain);
    ASSERT_EQ(raw.exitCode, 0) << raw.errors;
    std::vector<std::string> armoured = control;
    armoured.push_back("-a");
    const RunResult text = morvane("encrypt", armoured, plain);
    ASSERT_EQ(text.exitCode, 0) << text.errors;
    // Decryption needs the same buffer size: the bytes left alone lie at the end of each call, and
    // another size would look for them elsewhere.
    const RunResult back = morvane("decrypt", armoured, text.output);
    ASSERT_EQ(back.exitCode, 0) << back.errors;
    EXPECT_EQ(back.output, plain);
    // Replaces -a and keeps the padding and buffer options, so the digits can be compared with the
    // raw run above.
    armoured.back() = "--hex";
    EXPECT_EQ(morvane("encrypt", armoured, plain).outputText(), hexOf(raw.output) + "\n");
}

struct BadText {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    // 1 where the text itself is refused, 2 where the options contradict each other.
    int exitCode;
    std::string message;
};

TEST_F(ArmourTest, TextThatIsNotArmourFailsWithOneLineAndNoOutput) {
    // 15 bytes padded to 16 give 24 base64 characters, the last two of them padding signs, and a
    // line end. Taking off three characters below therefore leaves a last group of two letters
    // without its padding.
    const std::string good = morvane("encrypt", {"-a"}, textBytes("some plain text")).outputText();
    const std::vector<BadText> cases{
        {"not base64", {"-a"}, "QUJD\n!!!!\n", 1, "'!' on line 2"},
        {"raw cipher text given as base64", {"-a"}, "\x01\x02\x03\x04", 1, "byte 0x01 on line 1"},
        {"base64 cut short", {"-a"}, good.substr(0, good.size() - 3), 1, "cut short"},
        {"base64 after its padding", {"-a"}, "QQ==\n" + good, 1, "goes on after"},
        {"not hexadecimal", {"--hex"}, "00112233445566zz\n", 1, "'z' on line 1"},
        {"odd digits", {"--hex"}, "001122334455667\n", 1, "without its pair"},
        {"both armours", {"-a", "--hex"}, good, 2, "--hex"},
    };
    for (const BadText& bad : cases) {
        SCOPED_TRACE(bad.name);
        const RunResult result = morvane("decrypt", bad.options, textBytes(bad.input));
        EXPECT_EQ(result.exitCode, bad.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(bad.message), std::string::npos) << result.errors;
        EXPECT_TRUE(result.errors.starts_with("morvane: ")) << result.errors;
        // One line end in total, so the error is a single finished line with no usage text or
        // second message after it.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_TRUE(result.output.empty()) << "an output was written";
    }
    // The output file is removed by the helper in any case, so this shows that the failed runs
    // left no other file behind, such as a temporary one.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in", "iv", "key"}));
}

}  // namespace
}  // namespace morvane::test_support
