// Key text in and out, odd parity, the weak-key table and random keys.
#include "instances/key_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record/status_codes.hpp"

namespace morvane {
namespace {

// Checks the conversion between eight-byte keys and their hexadecimal text, the parity and
// weak-key predicates, and random key generation. Table-driven cases compare status and output
// together, while other tests chain functions: parsed text goes back through the formatter, and
// keys adjusted by setOddParity go on to hasOddParity. ZeroKey is both the expected output of a
// refused parse and an input without odd parity. Rows of WeakKeyTable serve as known keys that
// single-byte changes then spoil.
constexpr Block ZeroKey{};
// "0123456789abcdef" as bytes: the earlier digit of each pair is the high half.
constexpr Block CountingKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// On failure the key field is ZeroKey, so a refused text must leave no digits behind, even where
// seven good pairs came before the bad one.
struct ParseCase {
    const char* what;
    const char* text;
    std::int16_t status;
    Block key;
};

TEST(ParseKeyText, TextCases) {
    // Length is judged before content: "xyz" is too short rather than not hex. Only the first 16
    // characters count, so a g in 17th place is ignored, while a leading blank takes up one of the
    // 16 and is refused. The byte 0xB9 would read as '9' if its top bit were dropped.
    const ParseCase cases[] = {
        {"lower case", "0123456789abcdef", StatusOk, CountingKey},
        {"upper case", "0123456789ABCDEF", StatusOk, CountingKey},
        {"mixed case", "0123456789aBcDeF", StatusOk, CountingKey},
        {"further characters ignored", "0123456789abcdef and more", StatusOk, CountingKey},
        {"further digits ignored", "0123456789abcdef0123", StatusOk, CountingKey},
        {"a non-digit right after 16", "0123456789abcdefg", StatusOk, CountingKey},
        {"15 digits", "0123456789abcde", ERR_KEY_TOO_SHORT, ZeroKey},
        {"empty", "", ERR_KEY_TOO_SHORT, ZeroKey},
        {"short and not hex", "xyz", ERR_KEY_TOO_SHORT, ZeroKey},
        {"a g at position 15", "0123456789abcdeg", ERR_KEY_NOT_HEX, ZeroKey},
        {"leading blank", " 0123456789abcdef", ERR_KEY_NOT_HEX, ZeroKey},
        {"0x prefix", "0x0123456789abcdef", ERR_KEY_NOT_HEX, ZeroKey},
        {"blank inside", "01234567 89abcdef", ERR_KEY_NOT_HEX, ZeroKey},
        {"character above 127", "0123456789abcde\xB9", ERR_KEY_NOT_HEX, ZeroKey},
        {"null text", nullptr, ERR_KEY_TOO_SHORT, ZeroKey},
    };
    for (const ParseCase& parse : cases) {
        SCOPED_TRACE(parse.what);
        Block out;
        out.fill(0x77);  // whatever the result, the output is zeroed first
        EXPECT_EQ(parseKeyText(parse.text, out), parse.status);
        EXPECT_EQ(out, parse.key);
    }
}

TEST(ParseKeyText, StopsReadingAtTheEndOfAShortText) {
    // Five characters and nothing readable after them: a parser that ran on would be caught by
    // the address sanitizer.
    const std::string shortText = "01234";
    Block out{};
    EXPECT_EQ(parseKeyText(shortText.c_str(), out), ERR_KEY_TOO_SHORT);
    // The yes-or-no check has to stop at the terminator as well, so it gets the same five
    // characters.
    EXPECT_FALSE(isHexKeyText(shortText.c_str()));
}

TEST(HexDigitValue, DigitsOfEitherCaseAndNothingElse) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('9'), 9);
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // The first six characters are the direct neighbours of the ranges '0' to '9', 'A' to 'F' and
    // 'a' to 'f', where a comparison that is off by one would show. With the top bit cleared, 0xB0
    // would be '0' and 0xE6 would be 'f'.
    for (const char other : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xB0', '\xE6'}) {
        EXPECT_EQ(hexDigitValue(other), 255) << static_cast<int>(other);
    }
}

TEST(FormatKeyText, WritesLowerCaseDigitsAndAZero) {
    // One element more than the formatter may use. Digits belong at 0 to 15 and the zero at 16, so
    // the '#' at 17 must survive.
    std::array<char, KeyTextBytes + 1> text;
    text.fill('#');
    formatKeyText(CountingKey, std::span<char, KeyTextBytes>(text.data(), KeyTextBytes));
    EXPECT_EQ(std::string(text.data()), "0123456789abcdef");
    EXPECT_EQ(text[KeyTextDigits], '\0');
    EXPECT_EQ(text[KeyTextBytes], '#') << "wrote past the 17 bytes";
}

TEST(FormatKeyText, RoundTripsParsedText) {
    for (const char* source : {"0e329232ea6d0d73", "FFFFFFFFFFFFFFFF", "000000000000000a"}) {
        Block key{};
        ASSERT_EQ(parseKeyText(source, key), StatusOk);
        std::array<char, KeyTextBytes> text{};
        formatKeyText(key, text);
        // The formatter writes lower case only, so the upper-case source can match only after
        // lowering.
        std::string lowered = source;
        for (char& character : lowered) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        EXPECT_EQ(std::string(text.data()), lowered);
    }
}

TEST(OddParity, SetsBitZeroOnlyWhereTheCountIsEven) {
    struct Case {
        std::uint8_t before;
        std::uint8_t after;
    };
    // An even count of set bits flips bit 0, which can clear it too: 0x03 has two bits set and
    // becomes 0x02, 0xFF has eight and becomes 0xFE. 0x07 has three and stays.
    const Case cases[] = {
        {0x00, 0x01}, {0xFF, 0xFE}, {0x80, 0x80}, {0x07, 0x07},
        {0x03, 0x02}, {0x01, 0x01}, {0xFE, 0xFE}, {0x0E, 0x0E},
    };
    for (const Case& parity : cases) {
        Block key;
        key.fill(parity.before);
        setOddParity(key);
        Block expected;
        expected.fill(parity.after);
        EXPECT_EQ(key, expected) << "byte " << static_cast<int>(parity.before);
        EXPECT_TRUE(hasOddParity(key));
    }
}

TEST(OddParity, OneEvenByteAnywhereFailsTheCheck) {
    EXPECT_TRUE(hasOddParity(WeakKeyTable[12]));
    EXPECT_FALSE(hasOddParity(ZeroKey));
    for (std::size_t index = 0; index < 8; ++index) {
        Block key = WeakKeyTable[12];
        // A zero byte has no set bits, an even count, so this one position must fail the whole
        // key.
        key[index] = 0;
        EXPECT_FALSE(hasOddParity(key)) << "zero byte at " << index;
    }
}

TEST(WeakKeys, EveryTableRowIsWeakWithOddParity) {
    for (std::size_t row = 0; row < WeakKeyTable.size(); ++row) {
        EXPECT_TRUE(isWeakKey(WeakKeyTable[row])) << "row " << row;
        EXPECT_TRUE(hasOddParity(WeakKeyTable[row])) << "row " << row;
    }
    // The table as it is stored, spot-checked where a misplaced row would show.
    EXPECT_EQ(WeakKeyTable[0], (Block{0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01}));
    EXPECT_EQ(WeakKeyTable[5], (Block{0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}));
    EXPECT_EQ(WeakKeyTable[15], (Block{0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}));
}

TEST(WeakKeys, NearMissesAreNotWeak) {
    Block lastByteZero = WeakKeyTable[12];
    lastByteZero[7] = 0;
    Block parityFlipped = WeakKeyTable[5];
    // Turns 0xE0 into 0xE1, a change in the parity bit alone: the lookup compares whole bytes and
    // does not mask that bit.
    parityFlipped[3] ^= 0x01;
    Block firstByteChanged = WeakKeyTable[15];
    firstByteChanged[0] = 0x2F;
    for (const Block& key : {ZeroKey, lastByteZero, parityFlipped, firstByteChanged, CountingKey}) {
        EXPECT_FALSE(isWeakKey(key));
    }
}

TEST(RandomKeys, NeverWeakAndNeverTheSame) {
    // A null destination is reported through the status.
    EXPECT_EQ(makeRandomKey(nullptr), ERR_NO_SOURCE);
    Block previous{};
    for (int count = 0; count < 2000; ++count) {
        Block key{};
        ASSERT_EQ(makeRandomKey(key.data()), StatusOk);
        EXPECT_FALSE(isWeakKey(key));
        EXPECT_NE(key, previous);
        previous = key;
    }
}

}  // namespace
}  // namespace morvane
