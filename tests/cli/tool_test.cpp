// The morvane tool run as a user runs it: every mode and width round trips, the output matches
// `openssl enc` where the two agree and what the control does everywhere, every bad input gets
// its one-line message and exit code with no output file left behind, and no key text ever
// shows up in what the tool prints.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "control_reference.hpp"
#include "tool_runner.hpp"

namespace morvane::test_support {
namespace {

namespace fs = std::filesystem;

// Each byte has an odd number of set bits (13 is 00010011, three), so the key passes
// --parity-check. The parity case in the bad input table changes only the last byte, f1 to f0,
// which has four.
constexpr const char* Key = "133457799bbcdff1";
constexpr const char* Vector = "0f1e2d3c4b5a6978";
// Stands for the wrong key. A wrong key can yield valid padding by chance, about once in 256 tries
// when the last byte comes out as 01, so a change to the keys, the vector or the seed of "plain"
// can upset the tests that expect a failure.
constexpr const char* OtherKey = "0e329232ea6d0d73";

RunResult morvane(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
    return runProgram(MORVANE_TOOL_PATH, arguments, options);
}

Bytes randomBytes(std::size_t length, unsigned seed) {
    // The C++ standard fixes the numbers mt19937 gives for a seed, so the same length and seed
    // give the same bytes in each run. Tests use that to build the expected bytes again instead of
    // keeping them.
    std::mt19937 generator(seed);
    Bytes bytes(length);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

std::string upper(std::string text) {
    // toupper is defined only for values of unsigned char and EOF, so the lambda takes each letter
    // as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
    return text;
}

// Neither the key nor the vector, in either case, in anything the tool printed.
void expectNoKeyText(const RunResult& result, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // The whole text must appear in one piece, as written or all in upper case, to count.
        // Binary output is searched in the same way, byte for byte.
        for (const std::string& form : {secret, upper(secret)}) {
            EXPECT_EQ(result.errors.find(form), std::string::npos) << "stderr shows key text";
            EXPECT_EQ(result.outputText().find(form), std::string::npos) << "stdout shows key text";
        }
    }
}

std::size_t lineCount(const std::string& text) {
    // Counts line ends, not lines: "error\n" gives 1 and "error" gives 0. A test that asks for 1
    // therefore also asks for the closing newline.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A file of key text that only its owner may read, as the tool asks for.
void writeKeyFile(const fs::path& path, const std::string& text) {
    writeFile(path, textBytes(text));
    // Sets the mode to exactly 0600, whatever the umask gave the new file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// A scratch folder with the key and the vector in files, as the help recommends.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeKeyFile(folder / "key", std::string(Key) + "\n");
        // The blanks and the CR LF are there on purpose: each test that uses this file also shows
        // that the tool trims the text around the vector.
        writeFile(folder / "iv", textBytes(std::string("  ") + Vector + "  \r\n"));
    }

    // Runs `command` (encrypt or decrypt) from file "in" to file "out" with the key files.
    // The result's output holds the output file, or stays empty when there is none.
    RunResult transformFile(const std::string& command, const Bytes& input,
                            std::vector<std::string> options) {
        // "in" is overwritten at each call, so one test can call this again and again with other
        // data.
        writeFile(folder / "in", input);
        std::vector<std::string> arguments{command,
                                           "--key-file",
                                           (folder / "key").string(),
                                           "-i",
                                           (folder / "in").string(),
                                           "-o",
                                           (folder / "out").string()};
        // ecb takes no vector: given one, the tool warns that it is ignored.
        const auto mode = std::find(options.begin(), options.end(), "-m");
        // The second test guards a "-m" that comes last with no value after it. With {"-m", "ecb"}
        // no vector is passed; with {} the tool's default mode applies and gets one.
        if (mode == options.end() || std::next(mode) == options.end() ||
            *std::next(mode) != "ecb") {
            arguments.insert(arguments.end(), {"--iv-file", (folder / "iv").string()});
        }
        arguments.insert(arguments.end(), options.begin(), options.end());
        RunResult result = morvane(arguments);
        // Replaces the captured standard output, so the search for key text below covers the
        // output file and standard error. A run that made no file gives empty Bytes, not an
        // exception from readFile.
        result.output = fs::exists(folder / "out") ? readFile(folder / "out") : Bytes{};
        // Removed so that a later run that writes nothing cannot be taken for a success on the
        // strength of this file.
        fs::remove(folder / "out");
        expectNoKeyText(result, {Key, Vector});
        return result;
    }

    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    ScratchFolder folder;
};

// ---------------------------------------------------------------------------------------------
// Round trips

struct ModeWidth {
    std::string mode;
    int bits;
};

// Two rows for ecb and cbc, which have only the full 64 bits, and eight widths each for cfb and
// ofb: 18 rows in all.
std::vector<ModeWidth> everyModeAndWidth() {
    std::vector<ModeWidth> all{{"ecb", 64}, {"cbc", 64}};
    for (const std::string mode : {"cfb", "ofb"}) {
        for (int bits = 8; bits <= 64; bits += 8) {
            all.push_back({mode, bits});
        }
    }
    return all;
}

// GoogleTest finds this by the argument's namespace and uses it to show the row in messages;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const ModeWidth& row, std::ostream* out) {
    *out << row.mode << "-" << row.bits;
}

class RoundTrip : public ToolTest, public ::testing::WithParamInterface<ModeWidth> {};

TEST_P(RoundTrip, DecryptsWhatItEncrypted) {
    const auto& [mode, bits] = GetParam();
    // No --padding is given, so the tool's default applies: ecb and cbc pad, cfb and ofb keep the
    // length.
    const bool padded = mode == "ecb" || mode == "cbc";
    // Around a block, around the default buffer size, and across several of the pipeline's chunks.
    for (const std::size_t length : {0, 1, 7, 9, 8193, (1 << 20) + 13}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        // The seed mixes length and width, so that rows do not all work on the same bytes.
        const Bytes plain = randomBytes(length, static_cast<unsigned>(length) + bits);
        const std::vector<std::string> options{"-m", mode, "-b", std::to_string(bits)};
        const RunResult encrypted = transformFile("encrypt", plain, options);
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errors;
        // Padding adds 1 to 8 bytes, and a full block when the length is already a multiple of 8:
        // 0 gives 8, 7 gives 8, and 8193 gives (1024 + 1) * 8 = 8200.
        EXPECT_EQ(encrypted.output.size(), padded ? (length / 8 + 1) * 8 : length);
        // A tool that only copied its input would pass the round trip, so the first block has to
        // differ. Shorter inputs are left out because one byte can stay the same by chance.
        if (length >= 8) {
            EXPECT_NE(Bytes(encrypted.output.begin(), encrypted.output.begin() + 8),
                      Bytes(plain.begin(), plain.begin() + 8));
        }
        const RunResult decrypted = transformFile("decrypt", encrypted.output, options);
        ASSERT_EQ(decrypted.exitCode, 0) << decrypted.errors;
        EXPECT_EQ(decrypted.output, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, RoundTrip, ::testing::ValuesIn(everyModeAndWidth()),
                         [](const auto& testInfo) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so there is no dash as in PrintTo: "cfb8".
                             return testInfo.param.mode + std::to_string(testInfo.param.bits);
                         });

TEST_F(ToolTest, StandardStreamsCarryTheSameBytesAsFiles) {
    const Bytes plain = randomBytes(5000, 7);
    const RunResult viaFiles = transformFile("encrypt", plain, {});
    RunOptions options;
    options.input = plain;
    // With neither -i nor -o the tool reads standard input and writes standard output, so the
    // cipher text comes back in viaStreams.output.
    const RunResult viaStreams = morvane(
        {"encrypt", "--key-file", (folder / "key").string(), "--iv-file", (folder / "iv").string()},
        options);
    ASSERT_EQ(viaStreams.exitCode, 0) << viaStreams.errors;
    EXPECT_EQ(viaStreams.output, viaFiles.output);
    EXPECT_TRUE(viaStreams.errors.empty()) << viaStreams.errors;
}

TEST_F(ToolTest, KeyOnTheCommandLineWorksLikeTheKeyFile) {
    const Bytes plain = randomBytes(100, 8);
    // Encrypts with the files of SetUp, whose vector has blanks around it; equal output below
    // shows that both ways lead to the same key and vector.
    const RunResult fromFiles = transformFile("encrypt", plain, {});
    writeFile(folder / "in", plain);
    const RunResult fromText =
        morvane({"encrypt", "-k", Key, "-v", Vector, "-i", (folder / "in").string()});
    ASSERT_EQ(fromText.exitCode, 0) << fromText.errors;
    EXPECT_EQ(fromText.output, fromFiles.output);
    expectNoKeyText(fromText, {Key, Vector});
}

// ---------------------------------------------------------------------------------------------
// Interoperability with the openssl command

struct OpensslPeer {
    std::string mode;
    int bits;
    // The openssl name without its leading dash, which openssl() adds.
    std::string cipher;
};

void PrintTo(const OpensslPeer& row, std::ostream* out) {
    *out << row.mode << "-" << row.bits << " against " << row.cipher;
}

class Interoperability : public ToolTest, public ::testing::WithParamInterface<OpensslPeer> {
  protected:
    // openssl enc with DES, or nothing when this openssl has no DES at all.
    static std::optional<std::vector<std::string>> desProviders() {
        // A static local, so openssl is probed once for the whole test program and each row reuses
        // the answer.
        static const std::optional<std::vector<std::string>> providers = [] {
            // OpenSSL 3 keeps single DES in its legacy provider, while older versions do not know
            // the -provider option and fail the first choice. The second choice passes no extra
            // options.
            const std::vector<std::vector<std::string>> choices{
                {"-provider", "legacy", "-provider", "default"}, {}};
            for (const auto& choice : choices) {
                // The run gets empty standard input, which is enough: it succeeds only if the
                // cipher can be set up with a key.
                std::vector<std::string> arguments{"enc", "-des-ecb", "-K", Key};
                arguments.insert(arguments.end(), choice.begin(), choice.end());
                if (runProgram("openssl", arguments).exitCode == 0) {
                    return std::optional(choice);
                }
            }
            // An empty optional means no DES at all; an optional holding an empty list means DES
            // works without extra options. Callers must keep the two apart.
            return std::optional<std::vector<std::string>>();
        }();
        return providers;
    }

    Bytes openssl(const std::string& cipher, bool decrypt, const Bytes& input) {
        writeFile(folder / "peer-in", input);
        std::vector<std::string> arguments{"enc", decrypt ? "-d" : "-e", "-" + cipher, "-K", Key};
        // Ecb has no vector, so -iv is passed only for the other ciphers.
        if (cipher != "des-ecb") {
            arguments.insert(arguments.end(), {"-iv", Vector});
        }
        const auto providers = desProviders();
        // Dereferenced without a check, so a caller must first make sure that desProviders() holds
        // a value, as the test does by skipping.
        arguments.insert(arguments.end(), providers->begin(), providers->end());
        arguments.insert(arguments.end(), {"-in", (folder / "peer-in").string(), "-out",
                                           (folder / "peer-out").string()});
        const RunResult result = runProgram("openssl", arguments);
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and so cannot be
        // used in a function that returns Bytes.
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return readFile(folder / "peer-out");
    }
};

TEST_P(Interoperability, MatchesOpensslEnc) {
    // Has to come before the first call of openssl(), which relies on the providers being there.
    if (!desProviders()) {
        GTEST_SKIP() << "this openssl enc offers no DES (no legacy provider): nothing to compare";
    }
    const OpensslPeer& peer = GetParam();
    // Odd lengths too: in cfb and ofb the default stream tail encrypts a last partial block
    // as openssl does.
    const std::vector<std::size_t> lengths{0, 1, 8, 13, 1001, 20003};
    const std::vector<std::string> options{"-m", peer.mode, "-b", std::to_string(peer.bits)};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const Bytes plain = randomBytes(length, static_cast<unsigned>(length));
        const Bytes theirs = openssl(peer.cipher, false, plain);
        const RunResult ours = transformFile("encrypt", plain, options);
        ASSERT_EQ(ours.exitCode, 0) << ours.errors;
        EXPECT_EQ(ours.output, theirs);
        // Decrypts openssl's bytes, not the tool's own, so that a fault in encrypting does not
        // hide or cause one here.
        const RunResult back = transformFile("decrypt", theirs, options);
        ASSERT_EQ(back.exitCode, 0) << back.errors;
        EXPECT_EQ(back.output, plain);
        // The other direction: openssl reads what the tool wrote. It still runs when the
        // comparison above fails, which shows whether the bytes differ yet can be read.
        EXPECT_EQ(openssl(peer.cipher, true, ours.output), plain);
    }
}

// Only widths for which openssl has a cipher can be compared. No padding option is passed on
// either side: openssl enc pads ecb and cbc by default, as the tool does.
INSTANTIATE_TEST_SUITE_P(
    Table, Interoperability,
    ::testing::Values(OpensslPeer{"ecb", 64, "des-ecb"}, OpensslPeer{"cbc", 64, "des-cbc"},
                      OpensslPeer{"cfb", 8, "des-cfb8"}, OpensslPeer{"cfb", 64, "des-cfb"},
                      OpensslPeer{"ofb", 64, "des-ofb"}),
    [](const auto& testInfo) { return testInfo.param.mode + std::to_string(testInfo.param.bits); });

// ---------------------------------------------------------------------------------------------
// The control's own behaviour, --padding none

struct ControlCase {
    std::string mode;
    int bits;
    // Passed as --buffer-size: the data is handled in calls of this many bytes, and the last call
    // takes what is left.
    std::size_t bufferSize;
    std::size_t length;
};

void PrintTo(const ControlCase& row, std::ostream* out) {
    *out << row.mode << "-" << row.bits << ", " << row.length << " bytes in calls of "
         << row.bufferSize;
}

class ControlCompatible : public ToolTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCompatible, DoesWhatTheControlDoesWithThatBufferSize) {
    const ControlCase& row = GetParam();
    // The unit is the smallest piece the mode works on, in bytes: 40 bits in cfb give 5, and ecb
    // and cbc use the 8-byte block.
    const std::size_t unit = row.mode == "cfb" || row.mode == "ofb" ? row.bits / 8 : 8;
    std::uint64_t untouched = 0;
    for (std::size_t offset = 0; offset < row.length; offset += row.bufferSize) {
        // Each call leaves the bytes beyond its last whole unit as they were. For cbc with calls
        // of 13 over 1000 bytes, 76 full calls leave 13 % 8 = 5 each and the last call of 12
        // leaves 4, so 76 * 5 + 4 = 384.
        untouched += std::min(row.bufferSize, row.length - offset) % unit;
    }
    const std::string iv = row.mode == "ecb" ? "" : Vector;
    const Bytes plain = randomBytes(row.length, 99);
    const Bytes expected =
        controlReference(row.mode, row.bits, Key, iv, row.bufferSize, plain, true);
    const std::vector<std::string> options{"-m",
                                           row.mode,
                                           "-b",
                                           std::to_string(row.bits),
                                           "--padding",
                                           "none",
                                           "--buffer-size",
                                           std::to_string(row.bufferSize)};

    const RunResult encrypted = transformFile("encrypt", plain, options);
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errors;
    EXPECT_EQ(encrypted.output, expected);
    // Starts from the reference bytes, not from the tool's own output, so decryption is judged on
    // its own.
    const RunResult decrypted = transformFile("decrypt", expected, options);
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.errors;
    // The whole input comes back, untouched bytes included, because decrypting with the same
    // buffer size cuts the data at the same places.
    EXPECT_EQ(decrypted.output, plain);

    if (untouched == 0) {
        EXPECT_TRUE(encrypted.errors.empty()) << encrypted.errors;
    } else {
        // Looks for the count followed by " byte", which fits the singular as well as the plural.
        EXPECT_NE(encrypted.errors.find(std::to_string(untouched) + " byte"), std::string::npos)
            << encrypted.errors;
        EXPECT_NE(encrypted.errors.find("unencrypted"), std::string::npos) << encrypted.errors;
        // One warning for the whole run with the total, not one for each call that left bytes
        // over.
        EXPECT_EQ(lineCount(encrypted.errors), 1U) << encrypted.errors;
    }
}

// The cfb row of 8 bits is the only one with nothing left over, since its unit is one byte, so it
// alone takes the branch without a warning. In the ecb row with calls of 7 no call holds a whole
// block, and all 100 bytes stay as they are. 32767 is one below the size that the bad input table
// expects to be refused.
INSTANTIATE_TEST_SUITE_P(
    BufferSizes, ControlCompatible,
    ::testing::Values(ControlCase{"ecb", 64, 27, 1000}, ControlCase{"ecb", 64, 7, 100},
                      ControlCase{"cbc", 64, 13, 1000}, ControlCase{"cbc", 64, 8192, 8195},
                      ControlCase{"cbc", 64, 32767, 70000}, ControlCase{"cfb", 24, 10, 1000},
                      ControlCase{"cfb", 40, 24, 999}, ControlCase{"cfb", 64, 12345, 40000},
                      ControlCase{"cfb", 8, 5, 101}, ControlCase{"ofb", 56, 100, 1001},
                      ControlCase{"ofb", 16, 3, 500}, ControlCase{"ofb", 64, 8192, 30}),
    [](const auto& testInfo) {
        // Buffer size and length are part of the name because mode and width repeat (ecb 64 comes
        // twice) and GoogleTest needs each name to be unique.
        return testInfo.param.mode + std::to_string(testInfo.param.bits) + "_buffer" +
               std::to_string(testInfo.param.bufferSize) + "_length" +
               std::to_string(testInfo.param.length);
    });

// ---------------------------------------------------------------------------------------------
// Bad input

struct BadInput {
    std::string name;
    // "@name" stands for the file of that name in the scratch folder.
    std::vector<std::string> arguments;
    int exitCode;
    // A piece of the text that standard error must contain, not the whole line.
    std::string message;
    // The default lets rows that need no setting leave this member out.
    std::vector<std::string> environment = {};
};

class BadInputTest : public ToolTest {
  protected:
    void SetUp() override {
        // Makes "key" and "iv" first; this override would otherwise replace that step.
        ToolTest::SetUp();
        writeFile(folder / "plain", randomBytes(1000, 5));
        // Sixteen characters, so the length is right and only the last one, Z, is wrong. "longkey"
        // below is the reverse: good digits, but 18 of them.
        writeKeyFile(folder / "badkey", "0123456789abcdeZ\n");
        writeKeyFile(folder / "longkey", std::string(Key) + "00\n");
        const RunResult encrypted = morvane(
            {"encrypt", "-k", Key, "-v", Vector, "-i", path("plain"), "-o", path("cipher")});
        // A fatal failure in SetUp keeps the test body from running, so no case is judged against
        // a cipher text that was never made.
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.errors;
        Bytes truncated = readFile(folder / "cipher");
        // 1000 bytes are padded to 1008; three fewer leave 1005, which is no multiple of 8.
        truncated.resize(truncated.size() - 3);
        writeFile(folder / "truncated", truncated);
        writeFile(folder / "empty", {});
        // Must stay last: the list has to hold each file made above, or the first case would seem
        // to have left one behind.
        before = folder.names();
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    std::vector<std::string> expand(const std::vector<std::string>& arguments) const {
        std::vector<std::string> expanded;
        for (const std::string& argument : arguments) {
            // "@out" becomes the path of "out" in the scratch folder, and "@" alone becomes the
            // folder itself, which the case with a folder as output uses. Arguments without the
            // sign pass unchanged.
            expanded.push_back(argument.starts_with("@") ? path(argument.substr(1)) : argument);
        }
        return expanded;
    }

    std::vector<std::string> before;
};

TEST_F(BadInputTest, GivesOneLineAnExitCodeAndNoOutputFile) {
    // Strings rather than the character constants, so that a row can build a longer key with K +
    // "0".
    const std::string K = Key;
    const std::string V = Vector;
    const std::vector<std::string> fromPlain{"-i", "@plain", "-o", "@out"};
    // Adds an input that exists and an output that does not, so that what a row passes, or sets in
    // its environment, is the only thing wrong with the run.
    auto encrypt = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments{"encrypt"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), fromPlain.begin(), fromPlain.end());
        return arguments;
    };
    // The expected codes follow one rule: 2 when the command line or the key text is refused, 1
    // when a file, the library or the data fails. A key file with bad digits is therefore 2, while
    // a missing one is 1.
    const std::vector<BadInput> cases{
        {"key not hex", encrypt({"-k", "133457799bbcdffG", "-v", V}), 2, "109 ERR_KEY_NOT_HEX"},
        {"key too short", encrypt({"-k", "133457799bbcdff", "-v", V}), 2, "108 ERR_KEY_TOO_SHORT"},
        {"key too long", encrypt({"-k", K + "0", "-v", V}), 2, "longer than 16 characters"},
        {"key file not hex", encrypt({"--key-file", "@badkey", "-v", V}), 2, "109 ERR_KEY_NOT_HEX"},
        {"key file line too long", encrypt({"--key-file", "@longkey", "-v", V}), 2,
         "longer than 16 characters"},
        {"key file missing", encrypt({"--key-file", "@nokey", "-v", V}), 1,
         "cannot open the key file"},
        {"vector not hex", encrypt({"-k", K, "-v", "0f1e2d3c4b5a697x"}), 2, "109 ERR_KEY_NOT_HEX"},
        {"vector too short", encrypt({"-k", K, "-v", "0f1e2d3c"}), 2, "110 ERR_IV_TOO_SHORT"},
        {"no vector in cbc", encrypt({"-k", K}), 2, "cbc needs an initialisation vector"},
        {"no vector in ofb", encrypt({"-k", K, "-m", "ofb"}), 2, "ofb needs an initialisation"},
        {"no key", encrypt({"-v", V}), 2, "a key is needed"},
        {"key twice", encrypt({"-k", K, "--key-file", "@key", "-v", V}), 2,
         "give --key or --key-file, not both"},
        {"key without odd parity", encrypt({"--parity-check", "-k", "133457799bbcdff0", "-v", V}),
         2, "112 ERR_KEY_PARITY"},
        {"unknown mode", encrypt({"-k", K, "-v", V, "-m", "xts"}), 2, "--mode"},
        {"width not a multiple of 8", encrypt({"-k", K, "-v", V, "-m", "cfb", "-b", "12"}), 2,
         "--block-size"},
        {"width in cbc", encrypt({"-k", K, "-v", V, "-b", "32"}), 2,
         "--block-size applies to cfb and ofb"},
        {"empty width in cfb", encrypt({"-k", K, "-v", V, "-m", "cfb", "-b", ""}), 2,
         "--block-size"},
        {"buffer size 0", encrypt({"-k", K, "-v", V, "--buffer-size", "0"}), 2, "--buffer-size"},
        {"buffer size 32768", encrypt({"-k", K, "-v", V, "--buffer-size", "32768"}), 2,
         "--buffer-size"},
        {"buffer size not a number", encrypt({"-k", K, "-v", V, "--buffer-size", "lots"}), 2,
         "--buffer-size"},
        {"padding unknown", encrypt({"-k", K, "-v", V, "--padding", "zero"}), 2, "--padding"},
        {"pkcs7 in cfb", encrypt({"-k", K, "-v", V, "-m", "cfb", "--padding", "pkcs7"}), 2,
         "pkcs7 applies to ecb and cbc"},
        {"pkcs7 with partial blocks", encrypt({"-k", K, "-v", V, "--buffer-size", "13"}), 2,
         "multiple of 8"},
        {"unknown option", encrypt({"-k", K, "-v", V, "--frobnicate"}), 2, "frobnicate"},
        {"missing input",
         {"encrypt", "-k", K, "-v", V, "-i", "@absent", "-o", "@out"},
         1,
         "cannot open the input"},
        {"output in a missing folder",
         {"encrypt", "-k", K, "-v", V, "-i", "@plain", "-o", "@absent/out"},
         1,
         "cannot write the output"},
        {"output is a folder",
         {"encrypt", "-k", K, "-v", V, "-i", "@plain", "-o", "@"},
         1,
         "Is a directory"},
        {"output is the input",
         {"encrypt", "-k", K, "-v", V, "-i", "@plain", "-o", "@plain"},
         2,
         "is the input file"},
        {"wrong key",
         {"decrypt", "-k", OtherKey, "-v", V, "-i", "@cipher", "-o", "@out"},
         1,
         "padding at the end of the decrypted data is not valid"},
        {"truncated cipher text",
         {"decrypt", "-k", K, "-v", V, "-i", "@truncated", "-o", "@out"},
         1,
         "not a whole number of 8-byte blocks"},
        {"empty cipher text",
         {"decrypt", "-k", K, "-v", V, "-i", "@empty", "-o", "@out"},
         1,
         "input is empty"},
        {"library missing",
         encrypt({"-k", K, "-v", V}),
         1,
         "cannot read the library '/nonexistent/morvane.vbx' (named by MORVANE_VBX",
         {"MORVANE_VBX=/nonexistent/morvane.vbx"}},
        {"unknown command", {"scramble"}, 2, "scramble"},
        {"no command", {}, 2, "Usage"},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.name);
        RunOptions options;
        options.environment = bad.environment;
        const RunResult result = morvane(expand(bad.arguments), options);
        EXPECT_EQ(result.exitCode, bad.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(bad.message), std::string::npos) << result.errors;
        // Without a command the tool prints its usage, which is held to neither the single line
        // nor the prefix.
        if (bad.name != "no command") {
            EXPECT_EQ(lineCount(result.errors), 1U) << result.errors;
            EXPECT_TRUE(result.errors.starts_with("morvane: ")) << result.errors;
        }
        EXPECT_TRUE(result.output.empty());
        // Compares all the names, so a temporary file under another name or a deleted input is
        // noticed as well. It also lets the cases share one folder, as each has to leave it as it
        // was found.
        EXPECT_EQ(folder.names(), before) << "a file was left behind or removed";
        // The rejected texts are searched for too: a message about a bad key must not quote it.
        expectNoKeyText(result, {Key, Vector, OtherKey, "133457799bbcdffG", "133457799bbcdff0"});
    }
    // The names alone cannot show a changed content. The case with the input as output must leave
    // these bytes alone, and the same seed builds them again for comparison.
    EXPECT_EQ(readFile(folder / "plain"), randomBytes(1000, 5));
}

TEST_F(BadInputTest, AFailedRunLeavesAnOlderOutputAsItWas) {
    writeFile(folder / "out", textBytes("older output"));
    // Fails because of the padding, which is found only at the end of the data, so the tool has to
    // keep the old file until it knows the result is good.
    const RunResult failed =
        morvane(expand({"decrypt", "-k", OtherKey, "-v", Vector, "-i", "@cipher", "-o", "@out"}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(readFile(folder / "out"), textBytes("older output"));
    // The same command with the right key does replace the file, which shows that it could be
    // written all along and that the check above means something.
    const RunResult succeeded =
        morvane(expand({"decrypt", "-k", Key, "-v", Vector, "-i", "@cipher", "-o", "@out"}));
    EXPECT_EQ(succeeded.exitCode, 0) << succeeded.errors;
    EXPECT_EQ(readFile(folder / "out"), readFile(folder / "plain"));
}

TEST_F(BadInputTest, ParserErrorsDoNotQuoteKeyText) {
    // The argument parser quotes the arguments it rejects; key text among them is hidden.
    const std::vector<std::vector<std::string>> commandLines{
        {"set-parity", Key, OtherKey},
        {"weak-key", Key, "--frobnicate", OtherKey},
        {"encrypt", "--key=" + std::string(Key), "-m", Key},
        {"encrypt", "-k" + std::string(Key), "-v", Vector, OtherKey},
    };
    // The rows put key text where a parser may quote it: as a surplus argument, joined to its
    // option with or without an equals sign, and as the value of another option.
    for (const auto& arguments : commandLines) {
        const RunResult result = morvane(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.errors;
        EXPECT_EQ(lineCount(result.errors), 1U) << result.errors;
        expectNoKeyText(result, {Key, Vector, OtherKey});
    }
}

TEST_F(ToolTest, WarnsAboutAWeakKeyWithoutShowingIt) {
    writeFile(folder / "in", randomBytes(64, 3));
    const RunResult result = morvane(
        {"encrypt", "-k", "fefefefefefefefe", "-v", Vector, "-i", (folder / "in").string()});
    // A weak key is warned about but not refused, so the run still succeeds.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.errors.find("weak or semi-weak"), std::string::npos) << result.errors;
    // Names the key of this run, since it is not the usual Key constant.
    expectNoKeyText(result, {"fefefefefefefefe", Vector});
}

TEST_F(ToolTest, OutputHasTheModeOfANewFile) {
    // Each mode is what a plain new file gets, 0666 without the bits of the umask: 022 gives 0644,
    // 077 gives 0600 and 002 gives 0664.
    for (const auto& [mask, mode] : {std::pair{022, 0644}, {077, 0600}, {002, 0664}}) {
        writeFile(folder / "in", randomBytes(10, 1));
        RunOptions options;
        options.umask = mask;
        const RunResult result =
            morvane({"encrypt", "--key-file", (folder / "key").string(), "--iv-file",
                     (folder / "iv").string(), "-i", (folder / "in").string(), "-o",
                     (folder / "out").string()},
                    options);
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        // The word struct is needed because a function named stat hides the type.
        struct stat status {};
        ASSERT_EQ(::stat((folder / "out").c_str(), &status), 0);
        // The mask drops the bits for the file's type, which st_mode holds as well.
        EXPECT_EQ(status.st_mode & 0777, static_cast<unsigned>(mode)) << "umask " << mask;
        // Removed so that the next umask meets a new file, not one that already has a mode.
        fs::remove(folder / "out");
    }
}

TEST_F(ToolTest, ProgressGoesToStandardErrorOnly) {
    // 3 << 20 is 3145728 bytes, three times 1 MiB.
    const Bytes plain = randomBytes(3 << 20, 11);
    const RunResult quiet = transformFile("encrypt", plain, {});
    const RunResult shown = transformFile("encrypt", plain, {"--progress"});
    ASSERT_EQ(shown.exitCode, 0) << shown.errors;
    EXPECT_EQ(shown.output, quiet.output);
    EXPECT_NE(shown.errors.find("MiB"), std::string::npos);
    // runProgram sends standard error to a file, so the tool does not see a terminal and has to
    // stay quiet unless --progress asks for the bar.
    EXPECT_TRUE(quiet.errors.empty()) << "no bar when standard error is not a terminal";
}

// ---------------------------------------------------------------------------------------------
// The key commands, --version, demo and --help

TEST(KeyCommands, RandomKeyIsFreshHexText) {
    // regex_match must fit the whole output: 16 lower-case digits, one newline and nothing else.
    const std::regex keyLine("^[0-9a-f]{16}\n$");
    std::vector<std::string> keys;
    // Two keys of each kind, so that a repeated key shows up within a kind as well as between the
    // two.
    for (const bool parity : {false, false, true, true}) {
        const RunResult result =
            parity ? morvane({"random-key", "--parity"}) : morvane({"random-key"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        ASSERT_TRUE(std::regex_match(result.outputText(), keyLine)) << result.outputText();
        keys.push_back(result.outputText());
        if (parity) {
            for (const std::uint8_t byte : hexBytes(result.outputText())) {
                // Odd parity counts all eight bits, the parity bit included: 13 is 00010011 with
                // three set bits and passes, 12 has two and would not.
                EXPECT_EQ(std::popcount(byte) % 2, 1) << result.outputText();
            }
        }
    }
    // std::unique finds only equal neighbours, so the keys are sorted first.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "a random key came twice";
}

TEST(KeyCommands, WeakKeyTellsWeakFromStrong) {
    // The number is the expected exit code: 1 for weak or semi-weak, 0 for neither. The lowest bit
    // of each byte is the parity bit and does not count, so a last byte of 00 instead of 01 leaves
    // the key weak, while 80 changes a bit that counts.
    const std::vector<std::pair<std::string, int>> keys{
        {"0101010101010101", 1}, {"FEFEFEFEFEFEFEFE", 1},
        {"1f1f1f1f0e0e0e0e", 1}, {"01fe01fe01fe01fe", 1},  // semi-weak
        {"e0fee0fef1fef1fe", 1},                           // semi-weak
        {"0101010101010100", 1},                           // weak once the parity bits are ignored
        {"0000000000000000", 1}, {"fefefefefefefeff", 1},
        {"0101010101010180", 0}, {Key, 0},
    };
    for (const auto& [key, exitCode] : keys) {
        const RunResult result = morvane({"weak-key", key});
        EXPECT_EQ(result.exitCode, exitCode) << key << ": " << result.outputText();
        // The text and the exit code have to agree: the output starts with "weak" exactly when the
        // code is 1.
        EXPECT_EQ(result.outputText().starts_with("weak"), exitCode == 1) << result.outputText();
        expectNoKeyText(result, {key});
    }
}

TEST(KeyCommands, SetParityGivesEveryByteOddParity) {
    // Only the lowest bit of a byte may change, and only when the number of set bits is even: 12
    // has two and becomes 13, 34 has three and stays, ff has eight and becomes fe. The third row
    // already has odd parity and shows that the digits come out in lower case.
    const std::vector<std::pair<std::string, std::string>> keys{
        {"0000000000000000", "0101010101010101"},
        {"FFFFFFFFFFFFFFFF", "fefefefefefefefe"},
        {"0123456789ABCDEF", "0123456789abcdef"},
        {"1234567890abcdef", "1334577991abcdef"},
    };
    for (const auto& [key, withParity] : keys) {
        const RunResult result = morvane({"set-parity", key});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.outputText(), withParity + "\n");
    }
}

TEST(KeyCommands, RefuseTextThatIsNoKey) {
    // "0x0123456789abcd" has exactly 16 characters, so its length does not give it away, and it
    // must get the message about the prefix rather than the general one about digits.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"0123456789abcde", "108 ERR_KEY_TOO_SHORT"},
        {"0x0123456789abcd", "starts with a 0x prefix"},
        {"0123456789abcdeg", "109 ERR_KEY_NOT_HEX"},
        {"0123456789abcdef0", "longer than 16 characters"},
    };
    // Both commands take a key as an argument and must refuse the same texts with the same
    // messages.
    for (const std::string command : {"weak-key", "set-parity"}) {
        for (const auto& [text, message] : texts) {
            const RunResult result = morvane({command, text});
            EXPECT_EQ(result.exitCode, 2) << command << " " << text;
            EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
            EXPECT_TRUE(result.output.empty());
            expectNoKeyText(result, {text});
        }
    }
}

TEST_F(ToolTest, KeyCommandsReadKeyFiles) {
    // Blanks before the key and a second line after it: only the trimmed first line may count as
    // the key.
    writeKeyFile(folder / "weak", "  0101010101010101\nsecond line\n");
    EXPECT_EQ(morvane({"weak-key", "--key-file", (folder / "weak").string()}).exitCode, 1);
    const RunResult parity = morvane({"set-parity", "--key-file", (folder / "weak").string()});
    // Each byte 01 has one set bit, so the parity is odd already and the key comes back unchanged.
    EXPECT_EQ(parity.outputText(), "0101010101010101\n");
}

// --version needs the library: the next test runs it without one and expects code 1.
TEST(ToolCommands, VersionIsTheControls) {
    const RunResult result = morvane({"--version"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.outputText().find("1.10"), std::string::npos) << result.outputText();
}

TEST(ToolCommands, FindsTheLibraryBesideItOrWhereTheEnvironmentSays) {
    // A copy of the tool away from the build finds no library, unless MORVANE_VBX names it;
    // MORVANE_LIBRARY names libmorvane to the Python package and means nothing to the tool.
    const ScratchFolder elsewhere;
    // copy_file keeps the permissions, so the copy can be run as it is.
    fs::copy_file(MORVANE_TOOL_PATH, elsewhere / "morvane");
    const std::string tool = (elsewhere / "morvane").string();
    const std::string vbx = MORVANE_LIBRARY_PATH;
    // A real shared library, but not the one the tool needs, so the last case gets past finding
    // the file and fails at loading it.
    const std::string libmorvane = (fs::path(vbx).parent_path() / "libmorvane.so.1").string();
    // For the case that succeeds the message is empty, and an empty text is found in any text, so
    // only its exit code counts.
    const struct {
        std::string environment;
        int exitCode;
        std::string message;
    } cases[] = {
        {"", 1, "cannot find morvane.vbx"},
        {"MORVANE_VBX=" + vbx, 0, ""},
        {"MORVANE_LIBRARY=" + vbx, 1, "; set MORVANE_VBX"},
        {"MORVANE_VBX=" + libmorvane, 1,
         "cannot load the library '" + libmorvane +
             "' (named by MORVANE_VBX, which must name morvane.vbx): status 200"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.environment);
        RunOptions options;
        // The first case adds no setting at all. The tool inherits the test's environment, so
        // MORVANE_VBX must not be set there for the cases that expect no library to be found.
        if (!row.environment.empty()) {
            options.environment = {row.environment};
        }
        const RunResult run = runProgram(tool, {"--version"}, options);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.errors;
        EXPECT_NE(run.errors.find(row.message), std::string::npos) << run.errors;
    }
    // Beside the tool also works: the layout of an installed copy.
    fs::copy_file(MORVANE_LIBRARY_PATH, elsewhere / "morvane.vbx");
    // Runs without a setting, so only the file just copied beside the tool can explain the
    // success.
    EXPECT_EQ(runProgram(tool, {"--version"}).exitCode, 0);
}

TEST(ToolCommands, DemoShowsTheFips81Sample) {
    const RunResult result = morvane({"demo"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string text = result.outputText();
    for (const std::string cipher : {"3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53",
                                     "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6",
                                     "f31fda07011462ee 187f43d80a7cd9b5 b0d290da6e5b9a87",
                                     "f3096249c7f46e51 a69e839b1a92f784 03467133898ea622",
                                     "f34a2850c9c64985 d684ad96d772e2f2 43ea499abee8ae95",
                                     "f3096249c7f46e51 35f24a242eeb3d3f 3d6d5be3255af8c3"}) {
        EXPECT_NE(text.find(cipher), std::string::npos) << cipher;
    }
    std::size_t matches = 0;
    // Starts each search one character after the last hit, so every place is counted once and the
    // loop ends when none is left.
    for (auto place = text.find("matches"); place != std::string::npos;
         place = text.find("matches", place + 1)) {
        ++matches;
    }
    // One for each of the six cipher texts above. The count is exact, so another use of the word
    // in the demo's text would break the test.
    EXPECT_EQ(matches, 6U) << text;
    EXPECT_EQ(text.find("DIFFERS"), std::string::npos) << text;
}

TEST(ToolCommands, HelpWarnsAboutKeysOnTheCommandLine) {
    // The general help and the help of a command must both carry the advice, so a user finds it
    // either way.
    const std::vector<std::vector<std::string>> commandLines{{"--help"}, {"encrypt", "--help"}};
    for (const auto& arguments : commandLines) {
        const RunResult result = morvane(arguments);
        EXPECT_EQ(result.exitCode, 0);
        const std::string text = result.outputText();
        EXPECT_NE(text.find("other users of this machine"), std::string::npos) << text;
        EXPECT_NE(text.find("--key-file"), std::string::npos) << text;
        EXPECT_NE(text.find("Exit codes"), std::string::npos) << text;
    }
}

// Key and vector text from a pipe or a descriptor the user names, as a shell hands them over:
// each way gives the bytes the key file gives.
TEST(ToolCommands, KeyAndVectorFromPipesAndDescriptors) {
    const ScratchFolder folder;
    writeFile(folder / "plain", textBytes("Account PIN: 4711"));
    // Written with writeFile and not writeKeyFile, so its mode follows the umask; the runs below
    // that take the key from a descriptor must still print no warning.
    writeFile(folder / "key", textBytes(std::string(Key) + "\n"));
    writeFile(folder / "iv", textBytes(std::string(Vector) + "\n"));
    const std::string tool = MORVANE_TOOL_PATH;
    const auto run = [&](const std::string& line) {
        RunOptions options;
        options.workingFolder = folder.path();
        // Bash is named because plain sh need not know process substitution, written <(...). The
        // working folder lets the lines use bare file names, which also means that the path of the
        // tool has to be absolute.
        return runProgram("bash", {"-c", line}, options);
    };
    // The plain way with two files, whose result each way below is compared with.
    const RunResult reference =
        run(tool + " encrypt --key-file key --iv-file iv -i plain -o reference");
    ASSERT_EQ(reference.exitCode, 0) << reference.errors;
    for (const auto& [label, options] : std::vector<std::pair<std::string, std::string>>{
             {"process substitution", "--key-file <(cat key) --iv-file <(cat iv)"},
             {"descriptors", "--key-fd 3 --iv-fd 4 3<key 4<iv"},
             {"standard input by name", "--key-file /dev/stdin --iv-file iv <key"},
             {"standard input as -", "--key-file - --iv-file iv <key"},
             {"a pipe whose writer stays open", "--key-fd 3 --iv-file iv 3< <(cat key; sleep 5)"},
         }) {
        SCOPED_TRACE(label);
        std::string line = tool;
        line += " encrypt -i plain -o out ";
        // The options come last because some of them end in redirections for the shell. In the
        // final row the key text arrives at once, but the pipe ends only after five seconds.
        line += options;
        const RunResult result = run(line);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(readFile(folder / "out"), readFile(folder / "reference"));
        EXPECT_EQ(result.errors.find("warning"), std::string::npos) << result.errors;
    }
}

}  // namespace
}  // namespace morvane::test_support
