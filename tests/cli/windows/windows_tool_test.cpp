// morvane.exe run as a Windows user runs it: file names with spaces and letters outside ASCII,
// binary standard streams, an output file replaced whole or not at all, and the same known
// answers, messages and exit codes as on Linux.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/windows/process.hpp"

namespace {

using morvane::windows_test::Bytes;
using morvane::windows_test::readFile;
using morvane::windows_test::RunningProgram;
using morvane::windows_test::RunResult;
using morvane::windows_test::ScratchFolder;
using morvane::windows_test::textBytes;
using morvane::windows_test::writeFile;

// The tests below expect ExitFailure when a well-formed request cannot be carried out, such as a
// missing file, and ExitUsage when the request itself is refused, such as a malformed key or an
// unsupported width.
constexpr unsigned long ExitDone = 0;
constexpr unsigned long ExitFailure = 1;
constexpr unsigned long ExitUsage = 2;

// The FIPS 81 sample: key, vector and the 24 bytes of plain text.
constexpr const char* SampleKey = "0123456789abcdef";
// Sixteen hex digits, so 8 bytes, the size of one DES block.
constexpr const char* SampleVector = "1234567890abcdef";
// The closing space counts: 24 characters are exactly three blocks of 8, which lets the tests
// encrypt without padding.
constexpr const char* SampleText = "Now is the time for all ";

// Google Test builds a new fixture for each test, so each starts with a fresh folder holding just
// the key and vector files. The tool runs inside that folder, which is why the tests pass bare
// file names.
class WindowsTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The CR LF after the digits is what a Windows editor leaves, so a run that reads these
        // files also shows that the line end is accepted.
        writeFile(folder / "clé secrète.key", textBytes(std::string(SampleKey) + "\r\n"));
        writeFile(folder / "vecteur.iv", textBytes(std::string(SampleVector) + "\r\n"));
    }

    RunResult run(const std::vector<std::string>& arguments, const Bytes& input = {}) {
        return morvane::windows_test::runProgram(MORVANE_TOOL_PATH, arguments, folder.path(),
                                                 input);
    }

    // The options of a mode with the sample key and vector, from files.
    static std::vector<std::string> sampleOptions(const std::string& mode, int bits) {
        // The vector is passed for every mode, ecb included, so the tool is expected to accept the
        // option there too.
        return {
            "-m",        mode,        "-b", std::to_string(bits), "--key-file", "clé secrète.key",
            "--iv-file", "vecteur.iv"};
    }

    // Lower case with the high half first, to match the spelling of the known answers: the byte
    // 0x3f gives "3f".
    static std::string hex(const Bytes& bytes) {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        for (const std::uint8_t byte : bytes) {
            text += Digits[byte >> 4];
            text += Digits[byte & 0xf];
        }
        return text;
    }

    // Its destructor removes the files after each test, whether it passed or not.
    ScratchFolder folder;
};

TEST_F(WindowsTool, DemoShowsTheSixKnownAnswers) {
    const RunResult result = run({"demo"});
    ASSERT_EQ(result.exitCode, ExitDone) << result.errors;
    std::size_t matches = 0;
    // Each search starts one past the last hit, so every occurrence is counted once and the loop
    // ends when none is left.
    for (std::size_t at = result.outputText().find("matches"); at != std::string::npos;
         at = result.outputText().find("matches", at + 1)) {
        ++matches;
    }
    EXPECT_EQ(matches, 6u) << result.outputText();
}

// One expected result: the values for -m and -b, and the cipher text in the form hex() produces.
// The order of the table matters, because a later test takes its second row, cbc with 64 bits, by
// index.
struct KnownAnswer {
    const char* mode;
    int bits;
    const char* cipherText;
};

// The FIPS 81 sample's cipher texts, as the control gives them with its own tails.
const KnownAnswer KnownAnswers[] = {
    {"ecb", 64, "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
    {"cbc", 64, "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"cfb", 8, "f31fda07011462ee187f43d80a7cd9b5b0d290da6e5b9a87"},
    {"cfb", 64, "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
    {"ofb", 8, "f34a2850c9c64985d684ad96d772e2f243ea499abee8ae95"},
    {"ofb", 64, "f3096249c7f46e5135f24a242eeb3d3f3d6d5be3255af8c3"},
};

// Each row encrypts the same text and decrypts the result again. The output names stay the same,
// so from the second row on the tool also replaces the files of the row before.
TEST_F(WindowsTool, FilesWithSpacesAndAccentsGiveTheKnownAnswersAndComeBack) {
    writeFile(folder / "texte clair ü 日本.txt", textBytes(SampleText));
    for (const KnownAnswer& answer : KnownAnswers) {
        SCOPED_TRACE(std::string(answer.mode) + "-" + std::to_string(answer.bits));
        std::vector<std::string> options = sampleOptions(answer.mode, answer.bits);
        // Without padding the 24 bytes stay 24, so the cipher text has exactly the 48 hex digits
        // of the table.
        options.insert(options.end(), {"--padding", "none"});

        std::vector<std::string> encrypt{"encrypt"};
        encrypt.insert(encrypt.end(), options.begin(), options.end());
        encrypt.insert(encrypt.end(), {"-i", "texte clair ü 日本.txt", "-o", "chiffré ü.des"});
        const RunResult encrypted = run(encrypt);
        // ASSERT leaves the test here, since decrypting a file left by the row before would only
        // give a misleading second error.
        ASSERT_EQ(encrypted.exitCode, ExitDone) << encrypted.errors;
        EXPECT_EQ(hex(readFile(folder / "chiffré ü.des")), answer.cipherText);

        std::vector<std::string> decrypt{"decrypt"};
        decrypt.insert(decrypt.end(), options.begin(), options.end());
        decrypt.insert(decrypt.end(), {"-i", "chiffré ü.des", "-o", "retour ü.txt"});
        const RunResult decrypted = run(decrypt);
        ASSERT_EQ(decrypted.exitCode, ExitDone) << decrypted.errors;
        EXPECT_EQ(readFile(folder / "retour ü.txt"), textBytes(SampleText));
    }
}

// Neither -i nor -o is given, so the data passes through standard input and output in both
// directions.
TEST_F(WindowsTool, StandardStreamsCarryEveryByteUnchanged) {
    Bytes everyByte;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            everyByte.push_back(static_cast<std::uint8_t>(value));
        }
    }
    // These are the bytes a text-mode stream would alter: it joins CR LF, expands a lone LF and
    // takes 0x1a as the end of the input. They also bring the length from 768 to 773, five bytes
    // past a whole block, so the default padding has to be added and removed.
    everyByte.insert(everyByte.end(), {'\r', '\n', '\n', 0x1a, '\r'});
    std::vector<std::string> encrypt{"encrypt"};
    const auto options = sampleOptions("cbc", 64);
    encrypt.insert(encrypt.end(), options.begin(), options.end());
    const RunResult encrypted = run(encrypt, everyByte);
    ASSERT_EQ(encrypted.exitCode, ExitDone) << encrypted.errors;

    std::vector<std::string> decrypt{"decrypt"};
    decrypt.insert(decrypt.end(), options.begin(), options.end());
    // The cipher text goes back in as bytes, so a change on the way out or on the way in would
    // both show in the comparison below.
    const RunResult decrypted = run(decrypt, encrypted.output);
    ASSERT_EQ(decrypted.exitCode, ExitDone) << decrypted.errors;
    EXPECT_EQ(decrypted.output, everyByte);
}

TEST_F(WindowsTool, AFailedRunLeavesTheOldOutputAndNoTemporaryFile) {
    // The text is 37 bytes long, four blocks and five bytes over, so it cannot be whole cbc cipher
    // text.
    writeFile(folder / "données.bin", textBytes("not cipher text, and not whole blocks"));
    writeFile(folder / "résultat.txt", textBytes("the old contents"));
    std::vector<std::string> decrypt{"decrypt"};
    const auto options = sampleOptions("cbc", 64);
    decrypt.insert(decrypt.end(), options.begin(), options.end());
    decrypt.insert(decrypt.end(), {"-i", "données.bin", "-o", "résultat.txt"});
    const RunResult result = run(decrypt);
    EXPECT_EQ(result.exitCode, ExitFailure);
    EXPECT_NE(result.errors.find("morvane"), std::string::npos) << result.errors;
    EXPECT_EQ(readFile(folder / "résultat.txt"), textBytes("the old contents"));
    const std::vector<std::string> expected{"clé secrète.key", "données.bin", "résultat.txt",
                                            "vecteur.iv"};
    // Comparing the whole listing, and not just looking for one name, catches a leftover file
    // whatever it is called. The expected names stand in the byte order names() sorts by.
    EXPECT_EQ(folder.names(), expected);
}

TEST_F(WindowsTool, ASuccessfulRunReplacesTheOldOutputWhole) {
    writeFile(folder / "plain.txt", textBytes(SampleText));
    // The old file is far longer than the 24 bytes that replace it, so a tool that wrote over its
    // start without cutting it would leave a tail and fail the comparison.
    writeFile(folder / "out put.des", Bytes(100000, 0x55));
    std::vector<std::string> encrypt{"encrypt"};
    const auto options = sampleOptions("cbc", 64);
    encrypt.insert(encrypt.end(), options.begin(), options.end());
    encrypt.insert(encrypt.end(), {"--padding", "none", "-i", "plain.txt", "-o", "out put.des"});
    const RunResult result = run(encrypt);
    ASSERT_EQ(result.exitCode, ExitDone) << result.errors;
    // The second row is cbc with 64 bits, the same options as this run.
    EXPECT_EQ(hex(readFile(folder / "out put.des")), KnownAnswers[1].cipherText);
    const std::vector<std::string> expected{"clé secrète.key", "out put.des", "plain.txt",
                                            "vecteur.iv"};
    EXPECT_EQ(folder.names(), expected);
}

TEST_F(WindowsTool, TheInputIsNeverItsOwnOutput) {
    writeFile(folder / "même fichier.txt", textBytes(SampleText));
    std::vector<std::string> encrypt{"encrypt"};
    const auto options = sampleOptions("cbc", 64);
    encrypt.insert(encrypt.end(), options.begin(), options.end());
    // Windows ignores case in file names, so both spellings name one file, the accented letter
    // included. Comparing the two arguments as text would miss this.
    encrypt.insert(encrypt.end(), {"-i", "même fichier.txt", "-o", "MÊME FICHIER.TXT"});
    const RunResult result = run(encrypt);
    EXPECT_EQ(result.exitCode, ExitUsage) << result.errors;
    EXPECT_EQ(readFile(folder / "même fichier.txt"), textBytes(SampleText));
}

TEST_F(WindowsTool, MistakesNameTheFileButNeverTheKey) {
    struct Mistake {
        std::vector<std::string> arguments;
        unsigned long exitCode;
        std::string mentioned;  // in the message
    };
    // Sixteen characters, the right length, but the last is not a hex digit. It differs from the
    // sample key there alone, so the messages are searched for each of the two separately.
    const std::string badKey = "0123456789abcdeZ";
    // In order: a missing input file, a malformed key on the command line, a missing key file, and
    // a feedback width of 12. The two missing files are failures whose message must name the file;
    // the other two are usage errors.
    const std::vector<Mistake> mistakes{
        {{"encrypt", "--key-file", "clé secrète.key", "--iv-file", "vecteur.iv", "-i",
          "absent ü.bin"},
         ExitFailure,
         "absent ü.bin"},
        {{"encrypt", "-k", badKey, "-v", SampleVector, "-i", "clé secrète.key"}, ExitUsage, ""},
        {{"encrypt", "-m", "ecb", "--key-file", "nulle part.key", "-i", "vecteur.iv"},
         ExitFailure,
         "nulle part.key"},
        {{"encrypt", "-m", "cfb", "-b", "12", "--key-file", "clé secrète.key", "--iv-file",
          "vecteur.iv", "-i", "vecteur.iv"},
         ExitUsage,
         ""},
    };
    for (const Mistake& mistake : mistakes) {
        SCOPED_TRACE(mistake.arguments.back());
        const RunResult result = run(mistake.arguments);
        EXPECT_EQ(result.exitCode, mistake.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(mistake.mentioned), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find(badKey), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find(SampleKey), std::string::npos) << result.errors;
        // No case names an output file, so a result would go to standard output; none may appear
        // after a mistake.
        EXPECT_TRUE(result.output.empty());
    }
}

// Other processes read a program's command line from its memory (a process list, Process
// Explorer, WMI): once the tool has taken the key and the vector, neither is there, nor in the
// copies of the command line the system and the runtime keep.
TEST_F(WindowsTool, KeyTextLeavesTheListedCommandLine) {
    // Here the key and vector stand on the command line itself, not in files as in the other
    // encrypting tests.
    const std::vector<std::string> given = {"encrypt", "-m", "cbc",       "-k",
                                            SampleKey, "-v", SampleVector};
    // The input pipe stays open, so the tool cannot reach the end of its input and exit while its
    // memory is being read.
    RunningProgram tool(MORVANE_TOOL_PATH, given, folder.path());
    tool.writeInput(textBytes(SampleText));
    std::string listed;
    bool blanked = false;
    // The tool may not have reached its blanking when the first reading is made, so the loop tries
    // every 20 milliseconds and gives up after 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!blanked && std::chrono::steady_clock::now() < deadline) {
        listed = tool.listedCommandLine();
        // "encrypt" must still be there, because listedCommandLine() returns an empty string when
        // a read fails, and that alone would look like a blanked line.
        blanked = listed.find("encrypt") != std::string::npos &&
                  listed.find(SampleKey) == std::string::npos &&
                  listed.find(SampleVector) == std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(blanked) << listed;
    // Closing the input lets the tool finish. Its success shows that it had taken the key and
    // vector before they were blanked.
    EXPECT_EQ(tool.finish(), ExitDone);
}

}  // namespace
