// The exported key functions as a Visual Basic program calls them, on basic strings and on
// zero-terminated text: what they return, what text they leave, and agreement with OpenSSL's
// libcrypto on odd parity and on weak and semi-weak keys.
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "instances/key_text.hpp"
#include "morvane/mv_functions.h"
#include "record/status_codes.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"

namespace morvane {
namespace {

using namespace std::string_literals;

std::string hexText(const Block& key, bool upperCase) {
    std::string text;
    for (const std::uint8_t byte : key) {
        char digits[3];
        std::snprintf(digits, sizeof digits, upperCase ? "%02X" : "%02x", byte);
        text += digits;
    }
    return text;
}

std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each call gets its own string or text; the fixture checks that none is left behind.
class KeyFunctions : public ::testing::Test {
  protected:
    void SetUp() override { stringsBefore_ = standin::liveBasicStrings(); }
    void TearDown() override { EXPECT_EQ(standin::liveBasicStrings(), stringsBefore_); }

    // MVSETKEYSTRPARITY on a string of these bytes: the result and the string afterwards.
    static std::pair<std::int16_t, std::string> parityOfString(const std::string& bytes) {
        const HLSTR string = standin::createBasicString(std::string_view(bytes));
        const std::int16_t result = MVSETKEYSTRPARITY(string);
        const std::string after = asText(standin::basicStringBytes(string));
        standin::destroyBasicString(string);
        return {result, after};
    }
    // MVSETKEYCHPARITY on the text followed by its zero and some bytes it must not reach.
    static std::pair<std::int16_t, std::string> parityOfText(const std::string& text) {
        std::string memory = text + '\0' + "tail";
        const std::int16_t result = MVSETKEYCHPARITY(memory.data());
        return {result, memory};
    }
    static std::int16_t weakString(const std::string& bytes) {
        const HLSTR string = standin::createBasicString(std::string_view(bytes));
        const std::int16_t result = MVWEAKKEYSTR(string);
        EXPECT_EQ(asText(standin::basicStringBytes(string)), bytes) << "the test only reads";
        standin::destroyBasicString(string);
        return result;
    }
    static std::int16_t weakText(std::string text) { return MVWEAKKEYCH(text.data()); }

  private:
    std::size_t stringsBefore_ = 0;
};

struct ParityCase {
    std::string text;
    std::int16_t result;
    std::string digits;  // what a text that parsed gets; unused for a refusal
};

const ParityCase ParityCases[] = {
    {"0123456789abcdef", StatusOk, "0123456789abcdef"},  // odd parity already: unchanged
    {"0123456789ABCDEF", StatusOk, "0123456789abcdef"},  // upper case comes back lower
    {"0000000000000000", StatusOk, "0101010101010101"},
    {"FFFFFFFFffffffff", StatusOk, "fefefefefefefefe"},
    {"0303030303030302", StatusOk, "0202020202020202"},
    {"1f1f1f1f0e0e0e0eTRAILING", StatusOk, "1f1f1f1f0e0e0e0e"},
    {"0123456789abcdefg!\x7f\xff", StatusOk, "0123456789abcdef"},  // the rest is not looked at
    {"0123456789abcde", ERR_KEY_TOO_SHORT, ""},
    {"", ERR_KEY_TOO_SHORT, ""},
    {"0123456789abcdeg", ERR_KEY_NOT_HEX, ""},
    {" 0123456789abcdef", ERR_KEY_NOT_HEX, ""},
    {"0x0123456789abcdef", ERR_KEY_NOT_HEX, ""},
    {"0123456789ab\xe3"
     "def0",
     ERR_KEY_NOT_HEX, ""},
};

TEST_F(KeyFunctions, ParityOnABasicStringLeavesExactlySixteenDigits) {
    for (const ParityCase& parity : ParityCases) {
        SCOPED_TRACE(parity.text);
        const auto [result, after] = parityOfString(parity.text);
        EXPECT_EQ(result, parity.result);
        EXPECT_EQ(after, parity.result == StatusOk ? parity.digits : parity.text);
    }
}

TEST_F(KeyFunctions, ParityOnTextWritesSeventeenBytesAndNoMore) {
    for (const ParityCase& parity : ParityCases) {
        SCOPED_TRACE(parity.text);
        const std::string before = parity.text + '\0' + "tail";
        const auto [result, after] = parityOfText(parity.text);
        EXPECT_EQ(result, parity.result);
        if (parity.result == StatusOk) {
            // The 16 digits and a zero at position 16; every later byte as it was.
            EXPECT_EQ(after, parity.digits + '\0' + before.substr(17));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// A basic string is read as zero-terminated text: a zero byte among its first 16 shortens it.
TEST_F(KeyFunctions, AZeroByteInsideAStringMakesItTooShort) {
    const std::string bytes =
        "01234567\0"
        "89abcdef"s;
    ASSERT_EQ(bytes.size(), 17u);
    const auto [result, after] = parityOfString(bytes);
    EXPECT_EQ(result, ERR_KEY_TOO_SHORT);
    EXPECT_EQ(after, bytes);
    EXPECT_EQ(weakString("01010101\0"
                         "01010101"s),
              0);
    // Past the 16th character a zero byte is just one of the ignored characters.
    EXPECT_EQ(parityOfString("0101010101010101\0zz"s).second, "0101010101010101");
}

// No text at all is too short; nothing is read through it or written.
TEST_F(KeyFunctions, NullTextIsTooShortAndNeverWeak) {
    const std::size_t strings = standin::liveBasicStrings();
    const std::size_t misuses = standin::handleMisuses();
    EXPECT_EQ(MVSETKEYSTRPARITY(0), ERR_KEY_TOO_SHORT);
    EXPECT_EQ(MVSETKEYCHPARITY(nullptr), ERR_KEY_TOO_SHORT);
    EXPECT_EQ(MVWEAKKEYSTR(0), 0);
    EXPECT_EQ(MVWEAKKEYCH(nullptr), 0);
    EXPECT_EQ(standin::liveBasicStrings(), strings) << "a null handle got no new string";
    EXPECT_EQ(standin::handleMisuses(), misuses);
}

TEST_F(KeyFunctions, ParityAgreesWithOpenssl) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Block key;
        for (std::uint8_t& byte : key) {
            byte = static_cast<std::uint8_t>(random());
        }
        DES_cblock expected;
        std::copy(key.begin(), key.end(), expected);
        DES_set_odd_parity(&expected);
        Block expectedKey;
        std::copy(expected, expected + 8, expectedKey.begin());
        const std::string text = hexText(key, round % 2 == 0);
        EXPECT_EQ(parityOfString(text).second, hexText(expectedKey, false)) << text;
        EXPECT_EQ(parityOfText(text).second.substr(0, 16), hexText(expectedKey, false)) << text;
    }
}

// Each row of the table, in either case and on both kinds of text, and every one-bit change
// of a row, against OpenSSL's own list of weak and semi-weak keys.
TEST_F(KeyFunctions, WeakKeysAreTheTableRowsExactly) {
    for (const Block& row : WeakKeyTable) {
        for (const bool upperCase : {false, true}) {
            const std::string text = hexText(row, upperCase);
            SCOPED_TRACE(text);
            EXPECT_EQ(weakText(text), 1);
            EXPECT_EQ(weakString(text), 1);
            EXPECT_EQ(weakText(text + "ignored"), 1);
        }
        DES_cblock openssl;
        std::copy(row.begin(), row.end(), openssl);
        EXPECT_EQ(DES_is_weak_key(&openssl), 1) << hexText(row, false);
        for (int bit = 0; bit < 64; ++bit) {
            Block changed = row;
            changed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
            std::copy(changed.begin(), changed.end(), openssl);
            const std::string text = hexText(changed, false);
            EXPECT_EQ(weakText(text), DES_is_weak_key(&openssl)) << text;
            EXPECT_EQ(weakText(text), 0) << text;
        }
    }
}

TEST_F(KeyFunctions, TextThatIsNotAWeakKeyGivesZero) {
    const std::string texts[] = {
        "0000000000000000",  // row 12 without its parity bits
        "0101010101010100",  // row 12 with its last byte's parity bit changed
        "0123456789abcdef",  // an ordinary key
        "010101010101010",   // too short: tested as the all-zero key
        "",                  // likewise
        "0101010101010g01",  // not hexadecimal
        "0x01010101010101",  // likewise
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(weakText(text), 0);
        EXPECT_EQ(weakString(text), 0);
    }
}

}  // namespace
}  // namespace morvane
