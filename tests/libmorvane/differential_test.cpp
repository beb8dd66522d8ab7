// The C interface against the control it was made from: every case runs once through the
// Tarnwell control on the host stand-in, its properties set and MVENCRYPTBUFFER and
// MVDECRYPTBUFFER called record by record as a Visual Basic program does, and once through
// libmorvane, which runs the engine directly. Bytes and status codes must be the same, over
// modes, widths, buffer sizes, lengths, cut points, directions, restarts and bad settings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "morvane/cipher.h"
#include "tests/support/control_program.hpp"

namespace {

using morvane::test_support::ControlProgram;
using morvane::test_support::Direction;
using Bytes = std::vector<std::uint8_t>;

constexpr char Key[] = "3b3898371520f75e";
constexpr char Vector[] = "f1e2d3c4b5a69788";

Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// The key text functions' program keeps the control's library loaded between the cases, as the
// C interface's own did.
class ControlPath : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(ControlProgram::start(MORVANE_LIBRARY_PATH,
                                        ControlProgram::Draw::KeyFunctionsOnly, keeper()),
                  MV_OK);
    }
    static void TearDownTestSuite() { keeper().reset(); }
    static std::unique_ptr<ControlProgram>& keeper() {
        static std::unique_ptr<ControlProgram> program;
        return program;
    }
};

struct Settings {
    int mode;
    int bits;
    int bufferSize;
    int parityCheck = 0;
    const char* key = Key;
    const char* iv = Vector;
};

std::string describe(const Settings& s) {
    return "mode " + std::to_string(s.mode) + ", bits " + std::to_string(s.bits) + ", buffer " +
           std::to_string(s.bufferSize) + ", parity " + std::to_string(s.parityCheck) + ", key " +
           (s.key ? s.key : "NULL") + ", iv " + (s.iv ? s.iv : "NULL");
}

// One call: a direction, a length, and whether it runs in place; or a restart of the chain.
struct Step {
    enum Kind { Encrypt, Decrypt, Reset } kind;
    std::size_t length = 0;
    bool inPlace = false;
};

struct Outcome {
    int opened = MV_OK;
    std::vector<int> codes;
    std::vector<Bytes> outputs;
    bool operator==(const Outcome&) const = default;
};

Outcome runOnControl(const Settings& s, const std::vector<Step>& steps, const Bytes& data) {
    Outcome outcome;
    std::unique_ptr<ControlProgram> program;
    outcome.opened = ControlProgram::open(MORVANE_LIBRARY_PATH, s.mode, s.bits, s.bufferSize,
                                          s.parityCheck, s.key, s.iv, program);
    if (outcome.opened != MV_OK) {
        return outcome;
    }
    std::size_t offset = 0;
    for (const Step& step : steps) {
        if (step.kind == Step::Reset) {
            outcome.codes.push_back(program->reset());
            continue;
        }
        Bytes in(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + step.length));
        Bytes out = step.inPlace ? in : Bytes(step.length, 0xA5);
        const Direction direction =
            step.kind == Step::Encrypt ? Direction::Encrypt : Direction::Decrypt;
        outcome.codes.push_back(program->transform(
            direction, out.data(), step.inPlace ? out.data() : in.data(), step.length));
        outcome.outputs.push_back(out);
        offset += step.length;
    }
    return outcome;
}

Outcome runOnLibrary(const Settings& s, const std::vector<Step>& steps, const Bytes& data) {
    Outcome outcome;
    mv_cipher* cipher = nullptr;
    outcome.opened =
        mv_cipher_open(&cipher, s.mode, s.bits, s.bufferSize, s.parityCheck, s.key, s.iv);
    if (outcome.opened != MV_OK) {
        EXPECT_EQ(cipher, nullptr);
        return outcome;
    }
    std::size_t offset = 0;
    for (const Step& step : steps) {
        if (step.kind == Step::Reset) {
            outcome.codes.push_back(mv_cipher_reset(cipher));
            continue;
        }
        Bytes in(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + step.length));
        Bytes out = step.inPlace ? in : Bytes(step.length, 0xA5);
        const auto call = step.kind == Step::Encrypt ? mv_cipher_encrypt : mv_cipher_decrypt;
        outcome.codes.push_back(
            call(cipher, out.data(), step.inPlace ? out.data() : in.data(), step.length));
        outcome.outputs.push_back(out);
        offset += step.length;
    }
    mv_cipher_close(cipher);
    return outcome;
}

std::size_t totalLength(const std::vector<Step>& steps) {
    std::size_t total = 0;
    for (const Step& step : steps) {
        total += step.length;
    }
    return total;
}

// Calls cut at the given lengths, encrypting; then a restart and the same cut decrypting.
std::vector<Step> cutInto(const std::vector<std::size_t>& lengths, bool inPlace) {
    std::vector<Step> steps;
    for (const std::size_t length : lengths) {
        steps.push_back({Step::Encrypt, length, inPlace});
    }
    steps.push_back({Step::Reset});
    for (const std::size_t length : lengths) {
        steps.push_back({Step::Decrypt, length, !inPlace});
    }
    return steps;
}

TEST_F(ControlPath, RecordsGiveTheControlsBytes) {
    const struct {
        int mode;
        int bits;
    } modes[] = {{MV_MODE_ECB, 64}, {MV_MODE_CBC, 64}, {MV_MODE_CFB, 8}, {MV_MODE_CFB, 24},
                 {MV_MODE_CFB, 40}, {MV_MODE_CFB, 64}, {MV_MODE_OFB, 8}, {MV_MODE_OFB, 16},
                 {MV_MODE_OFB, 56}, {MV_MODE_OFB, 64}};
    // Buffer sizes of whole units and not, below a unit, and the largest the control takes.
    const int bufferSizes[] = {1, 5, 8, 13, 24, 100, 8192, MV_BUFFER_SIZE_MAX};
    // Cut points: one call; calls that end inside a record and inside a unit; calls of whole
    // records; a call of nothing.
    const std::vector<std::vector<std::size_t>> cuts = {
        {0}, {7}, {64}, {1000}, {1, 63, 500}, {24, 24, 24, 3}, {20000}, {8192, 0, 11809}};
    int cases = 0;
    for (const auto& mode : modes) {
        for (const int bufferSize : bufferSizes) {
            for (std::size_t cut = 0; cut < cuts.size(); ++cut) {
                const Settings settings{mode.mode, mode.bits, bufferSize};
                const std::vector<Step> steps = cutInto(cuts[cut], cut % 2 == 0);
                const Bytes data = randomBytes(totalLength(steps), static_cast<unsigned>(cases));
                SCOPED_TRACE(describe(settings) + ", cut " + std::to_string(cut));
                const Outcome control = runOnControl(settings, steps, data);
                ASSERT_EQ(control.opened, MV_OK);
                ASSERT_EQ(runOnLibrary(settings, steps, data), control);
                ++cases;
            }
        }
    }
}

// Directions mixed in one chain without a restart, as a program may call them.
TEST_F(ControlPath, DirectionsMixedInOneChain) {
    const std::vector<Step> steps = {{Step::Encrypt, 37},  {Step::Decrypt, 16, true}, {Step::Reset},
                                     {Step::Decrypt, 100}, {Step::Encrypt, 3, true},  {Step::Reset},
                                     {Step::Reset},        {Step::Encrypt, 250}};
    const Bytes data = randomBytes(totalLength(steps), 5);
    for (const int mode : {MV_MODE_ECB, MV_MODE_CBC, MV_MODE_CFB, MV_MODE_OFB}) {
        for (const int bits : {8, 32, 64}) {
            const int width = mode == MV_MODE_ECB || mode == MV_MODE_CBC ? 64 : bits;
            const Settings settings{mode, width, 20};
            SCOPED_TRACE(describe(settings));
            EXPECT_EQ(runOnLibrary(settings, steps, data), runOnControl(settings, steps, data));
        }
    }
}

// Every setting the control refuses, and the texts it reads, refused with the same code.
TEST_F(ControlPath, SettingsGiveTheControlsCodes) {
    const Settings cases[] = {
        {4, 64, 8},
        {-1, 64, 8},
        {MV_MODE_CFB, 12, 8},
        {MV_MODE_CFB, 0, 8},
        {MV_MODE_OFB, 72, 8},
        {MV_MODE_OFB, 70000, 8},
        {MV_MODE_ECB, 8, 8, 0, Key, nullptr},
        {MV_MODE_CBC, 32, 8},
        {MV_MODE_CBC, 64, 0},
        {MV_MODE_CBC, 64, -8},
        {MV_MODE_CBC, 64, MV_BUFFER_SIZE_MAX + 1},
        {MV_MODE_CBC, 64, 8, 2},
        {MV_MODE_CBC, 64, 8, -1},
        {MV_MODE_CBC, 64, 8, 0, nullptr},
        {MV_MODE_ECB, 64, 8, 0, nullptr, nullptr},
        {MV_MODE_CBC, 64, 8, 0, "0123456789abcde"},
        {MV_MODE_CBC, 64, 8, 0, ""},
        {MV_MODE_CBC, 64, 8, 0, "0123456789abcdeg"},
        {MV_MODE_CBC, 64, 8, 0, "0123456789ABCDEF and more"},
        {MV_MODE_CBC, 64, 8, 1, "0123456789abcdee"},
        {MV_MODE_CBC, 64, 8, 1, "0123456789abcdef"},
        {MV_MODE_CBC, 64, 8, 0, Key, nullptr},
        {MV_MODE_OFB, 8, 8, 0, Key, "1234567890abcde"},
        {MV_MODE_CFB, 8, 8, 0, Key, "1234567890abcdeZ"},
        {MV_MODE_ECB, 64, 8, 0, Key, "not a vector"},
        {MV_MODE_ECB, 64, 8, 0, Key, "1234567890abcdez"},
        {MV_MODE_CBC, 64, 8, 0, "0123456789abcdeZ", "1234567890abcdeZ"},
        {MV_MODE_CBC, 64, 8, 1, "0123456789abcdee", "short"},
        {MV_MODE_CFB, 12, 0, 2, nullptr, nullptr},
    };
    const std::vector<Step> steps = {{Step::Encrypt, 40}};
    const Bytes data = randomBytes(40, 3);
    for (const Settings& settings : cases) {
        SCOPED_TRACE(describe(settings));
        EXPECT_EQ(runOnLibrary(settings, steps, data), runOnControl(settings, steps, data));
    }
}

// The key text functions against MVWEAKKEYCH and MVSETKEYCHPARITY, and the Version property.
TEST_F(ControlPath, KeyTextFunctionsGiveTheControlsAnswers) {
    const char* const texts[] = {"0101010101010101",
                                 "FEFEFEFEFEFEFEFE",
                                 "01fe01fe01fe01fe",
                                 "0101010101010100",
                                 "e001e001f101f101",
                                 "0000000000000000",
                                 Key,
                                 "ABCDEF0123456789XYZ",
                                 "zz",
                                 "010101010101010z",
                                 "",
                                 "0123456789abcde"};
    ControlProgram& program = *keeper();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::array<char, 64> copy{};
        std::copy(text, text + std::char_traits<char>::length(text), copy.begin());
        const int parity = program.setKeyParity(copy.data());
        std::array<char, 64> weakCopy{};
        std::copy(text, text + std::char_traits<char>::length(text), weakCopy.begin());
        // The C interface answers a text the control cannot read with the parser's code.
        const int weak = parity == MV_OK ? program.isWeakKey(weakCopy.data()) : parity;
        EXPECT_EQ(mv_key_is_weak(text), weak);
        char out[MV_KEY_TEXT_SIZE] = "untouched";
        EXPECT_EQ(mv_key_set_parity(out, text), parity);
        if (parity == MV_OK) {
            EXPECT_STREQ(out, std::string(copy.data(), MV_KEY_TEXT_LENGTH).c_str());
        }
    }
    std::unique_ptr<ControlProgram> drawn;
    ASSERT_EQ(ControlProgram::start(MORVANE_LIBRARY_PATH, ControlProgram::Draw::Control, drawn),
              MV_OK);
    char controlVersion[MV_VERSION_TEXT_SIZE];
    ASSERT_EQ(drawn->readText("Version", controlVersion, sizeof controlVersion), MV_OK);
    char version[MV_VERSION_TEXT_SIZE];
    ASSERT_EQ(mv_control_version(version), MV_OK);
    EXPECT_STREQ(version, controlVersion);
}

}  // namespace
