// Property changes as a program makes them: at run time they reach the cipher instance and
// their result lands in Status, with Fault for every failure; at design time only the instance
// data changes. RandomKey is made afresh at every read.
#include <cctype>
#include <set>

#include "control/control_data.hpp"
#include "standin/vbapi.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::CipherCtlData;
using standin::PropertyValue;

// Sets properties through the host at run time and at design time, then compares Status, the
// number of Fault events and the stored values. Table-driven tests cover the settings and their
// result codes, and the later ones follow RandomKey. Reading that property through the host draws
// a new key, so tests that need the key already held look into the control's data instead.
class ControlProperties : public ControlHost {};

struct Assignment {
    const char* property;
    PropertyValue value;
};

struct RunTimeCase {
    const char* what;
    std::vector<Assignment> steps;
    std::int32_t status;  // Status after the last step
    std::size_t faults;   // Fault events over all steps
    // What the property reads back, which can differ from the width in use: the CFB row with 12
    // keeps 12 here although the setting failed with 107.
    std::int32_t blockSize;
};

TEST_F(ControlProperties, RunTimeSettingsReportTheirResult) {
    // Status tells the last result while Fault events add up, so a good key after a bad one ends
    // with 0 and one event. ParityCheck keeps a refused 2, and the next key fails with 106 as
    // well, which makes two. Length and digits are told apart: the key starting with 0x has 16
    // characters, so it fails for its x with 109 and not with 108. In 0123456789abcdee only the
    // last byte is even, with six set bits, and that is enough for 112.
    const std::vector<RunTimeCase> cases{
        {"CBC", {{"DESMode", 1}}, 0, 0, 64},
        {"CFB keeps the width", {{"DESMode", 2}, {"BlockSize", 8}, {"DESMode", 3}}, 0, 0, 8},
        {"back to ECB resets the width",
         {{"DESMode", 2}, {"BlockSize", 16}, {"DESMode", 0}},
         0,
         0,
         64},
        {"mode above 3", {{"DESMode", 4}}, 100, 1, 64},
        {"CFB width of 12", {{"DESMode", 2}, {"BlockSize", 12}}, 107, 1, 12},
        {"ECB width other than 64", {{"BlockSize", 8}}, 107, 1, 8},
        {"vector of 15 digits", {{"InitVector", "0123456789abcde"}}, 110, 1, 64},
        {"vector with a non-digit", {{"InitVector", "0123456789abcdeg"}}, 109, 1, 64},
        {"key of 15 digits", {{"CipherKey", "0123456789abcde"}}, 108, 1, 64},
        {"key with a non-digit", {{"CipherKey", "0x23456789abcdef"}}, 109, 1, 64},
        {"good key after a bad one",
         {{"CipherKey", "short"}, {"CipherKey", "0123456789ABCDEF"}},
         0,
         1,
         64},
        {"even parity with ParityCheck on",
         {{"ParityCheck", 1}, {"CipherKey", "0123456789abcdee"}},
         112,
         1,
         64},
        {"odd parity with ParityCheck on",
         {{"ParityCheck", 1}, {"CipherKey", "133457799bbcdff1"}},
         0,
         0,
         64},
        {"ParityCheck of 2", {{"ParityCheck", 2}}, 106, 1, 64},
        {"a key while ParityCheck holds 2",
         {{"ParityCheck", 2}, {"CipherKey", "133457799bbcdff1"}},
         106,
         2,
         64},
        {"negative buffer size", {{"BufferSize", -1}}, 111, 1, 64},
        {"buffer size", {{"BufferSize", 4096}}, 0, 0, 64},
    };
    for (const RunTimeCase& each : cases) {
        SCOPED_TRACE(each.what);
        // A new program for each row lets Status and the event count start from nothing.
        standin::VbProgram& program = start(HostMode::Run);
        const HCTL control = create(program);
        for (const Assignment& step : each.steps) {
            set(program, control, step.property, step.value);
        }
        EXPECT_EQ(number(program, control, "Status"), each.status);
        EXPECT_EQ(faults(program, control), each.faults);
        EXPECT_EQ(number(program, control, "BlockSize"), each.blockSize)
            << "the property keeps what the program stored";
        endAll();
    }
}

TEST_F(ControlProperties, DesignTimeBlockSizeFollowsTheMode) {
    struct Case {
        std::int32_t mode;
        std::int32_t given;
        std::int32_t stored;
    };
    // In modes 2 and 3 the width is brought into 1 to 64: 100 becomes 64 and -5 becomes 1. The 12
    // stays, although at run time it is refused. Modes 0 and 1 give 64 whatever was asked.
    const Case cases[] = {{2, 100, 64}, {2, 0, 1},  {2, -5, 1},  {2, 12, 12}, {3, 65, 64},
                          {3, 1, 1},    {0, 8, 64}, {0, 12, 64}, {1, 0, 64},  {1, 64, 64}};
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    for (const Case& each : cases) {
        SCOPED_TRACE("mode " + std::to_string(each.mode) + ", " + std::to_string(each.given));
        set(program, control, "DESMode", each.mode);
        set(program, control, "BlockSize", each.given);
        EXPECT_EQ(number(program, control, "BlockSize"), each.stored);
    }
    // Nothing ran at design time that could fail.
    EXPECT_EQ(number(program, control, "Status"), 0);
    EXPECT_EQ(faults(program, control), 0u);
    // Setting ECB or CBC at design time puts the width back to 64 at once.
    set(program, control, "DESMode", 2);
    set(program, control, "BlockSize", 24);
    set(program, control, "DESMode", 1);
    EXPECT_EQ(number(program, control, "BlockSize"), 64);
}

// The mode is checked even at design time, unlike a negative BufferSize, which is then just
// stored.
TEST_F(ControlProperties, ADesignTimeModeAbove3IsStillRefused) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    set(program, control, "DESMode", 9);
    EXPECT_EQ(number(program, control, "Status"), 100);
    EXPECT_EQ(faults(program, control), 1u);
}

bool isLowerHexKey(const std::string& key) {
    if (key.size() != 16) {
        return false;
    }
    for (const char digit : key) {
        // isxdigit accepts capitals as well, so they are ruled out separately. The casts matter
        // because these functions are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(digit)) ||
            std::isupper(static_cast<unsigned char>(digit))) {
            return false;
        }
    }
    return true;
}

// Expects 16 hex digits, since a shorter or other text can make substr or stoul throw. Every byte
// must have an odd number of set bits: 0x13 with three passes, while a single 0xee with six fails
// the whole key.
bool hasOddParity(const std::string& key) {
    for (std::size_t at = 0; at < 16; at += 2) {
        const auto byte = static_cast<unsigned>(std::stoul(key.substr(at, 2), nullptr, 16));
        if (__builtin_popcount(byte) % 2 == 0) {
            return false;
        }
    }
    return true;
}

// The RandomKey text the instance data holds now, read without asking the control.
std::string storedRandomKey(HCTL control) {
    const auto* data = static_cast<const CipherCtlData*>(VBDerefControl(control));
    // A handle of 0 means that no text is held yet; it is answered with an empty string and not
    // dereferenced.
    return data->RandomKey == 0 ? std::string() : std::string(VBDerefHsz(data->RandomKey));
}

TEST_F(ControlProperties, EveryReadOfRandomKeyGivesANewKey) {
    standin::VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    EXPECT_EQ(storedRandomKey(control), "") << "no key before the first read";
    std::set<std::string> seen;
    bool evenParitySeen = false;
    for (int read = 0; read < 32; ++read) {
        const std::string key = text(program, control, "RandomKey");
        EXPECT_TRUE(isLowerHexKey(key)) << key;
        seen.insert(key);
        // One key with an even byte is enough. For evenly drawn bytes a key is odd throughout once
        // in 256 times, so 32 such keys in a row are not to be expected.
        evenParitySeen = evenParitySeen || !hasOddParity(key);
    }
    // The set drops duplicates, so a size of 32 means that no key came twice.
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_TRUE(evenParitySeen) << "without ParityCheck the bytes are as drawn";

    set(program, control, "ParityCheck", 1);
    for (int read = 0; read < 32; ++read) {
        const std::string key = text(program, control, "RandomKey");
        EXPECT_TRUE(isLowerHexKey(key)) << key;
        EXPECT_TRUE(hasOddParity(key)) << key;
    }
    // A program may assign the text; the next read replaces it.
    set(program, control, "RandomKey", "ffffffffffffffff");
    // ParityCheck is still on and 0xff has eight set bits, so a fresh key can never equal the
    // assigned text by chance. The assignment itself raises no Fault, although its parity is even.
    EXPECT_NE(text(program, control, "RandomKey"), "ffffffffffffffff");
    EXPECT_EQ(faults(program, control), 0u);
}

TEST_F(ControlProperties, SettingParityCheckRenewsRandomKeyAtOnce) {
    standin::VbProgram& program = start(HostMode::Run);
    const HCTL control = create(program);
    const std::string before = text(program, control, "RandomKey");
    set(program, control, "ParityCheck", 1);
    // Read from the data, because a read through the host would draw another key and hide whether
    // setting ParityCheck had renewed it.
    const std::string renewed = storedRandomKey(control);
    EXPECT_NE(renewed, before);
    EXPECT_TRUE(hasOddParity(renewed)) << renewed;

    set(program, control, "ParityCheck", 0);
    const std::string again = storedRandomKey(control);
    // Switching the check off renews the key too, not only switching it on.
    EXPECT_NE(again, renewed);

    // A refused value leaves the key alone.
    set(program, control, "ParityCheck", 5);
    EXPECT_EQ(storedRandomKey(control), again);
    EXPECT_EQ(number(program, control, "Status"), 106);
}

TEST_F(ControlProperties, DesignTimeTextsAndParityTouchNothingButTheData) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    const std::string before = storedRandomKey(control);
    set(program, control, "ParityCheck", 1);
    // At run time the same setting would have replaced the key.
    EXPECT_EQ(storedRandomKey(control), before);
    set(program, control, "BufferSize", -1);
    // The value is kept as given; at run time it would have set Status to 111 and raised Fault.
    EXPECT_EQ(number(program, control, "BufferSize"), -1);
    EXPECT_EQ(number(program, control, "Status"), 0);
    EXPECT_EQ(faults(program, control), 0u);
}

}  // namespace
