// The four modes through transformBuffer: the FIPS 81 examples, the chain between calls, partial
// units, instances run in turn and the refusal of a missing feedback width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/modes.hpp"
#include "engine_test_support.hpp"

namespace morvane {
namespace {

using testing::parseBlock;
using testing::parseHex;
using testing::SlotInstance;

const Block FipsKey = parseBlock("0123456789abcdef");
const Block FipsVector = parseBlock("1234567890abcdef");
// The text is 24 bytes, three whole blocks, so it leaves no tail in ECB or CBC, nor at the 8, 16
// and 64-bit feedback widths used with it below.
const std::vector<std::uint8_t> FipsText =
    parseHex("4e6f77206973207468652074696d6520666f7220616c6c20");  // "Now is the time for all "

// Names match exactly, in lower case. Anything else throws, so a misspelled record in the vector
// file fails the test instead of running under another mode.
std::int16_t modeNamed(const std::string& name) {
    if (name == "ecb")
        return ModeEcb;
    if (name == "cbc")
        return ModeCbc;
    if (name == "cfb")
        return ModeCfb;
    if (name == "ofb")
        return ModeOfb;
    throw std::invalid_argument("unknown mode " + name);
}

// The input must hold at least 8 bytes; with fewer, end() - 8 would point before the start of the
// vector.
Block lastBlockOf(const std::vector<std::uint8_t>& bytes) {
    Block block;
    std::copy(bytes.end() - 8, bytes.end(), block.begin());
    return block;
}

// Each record holds six fields in this order: mode name, width in bits, key, vector, plain text,
// cipher text. Both directions run on one instance, so the key set once must serve encryption and
// decryption alike.
TEST(Modes, Fips81ExamplesBothDirections) {
    const auto records = testing::readVectorFile("fips81.txt");
    // An empty list would skip the loop and let the test pass without checking anything.
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        // This has to stop the test, not just report, because the lines below index up to
        // record[5].
        ASSERT_EQ(record.size(), 6u);
        SCOPED_TRACE(record[0] + "-" + record[1] + " over " + record[4]);
        SlotInstance instance(0);
        instance.setMode(modeNamed(record[0]), static_cast<std::int16_t>(std::stoi(record[1])));
        instance.setKey(parseBlock(record[2]));
        const std::vector<std::uint8_t> plain = parseHex(record[4]);
        const std::vector<std::uint8_t> cipher = parseHex(record[5]);
        instance.setVector(parseBlock(record[3]));
        EXPECT_EQ(instance.transform(true, plain), cipher);
        // The encryption above moved the chain on, so the vector is set again; otherwise
        // decryption in a chained mode would start from the wrong block.
        instance.setVector(parseBlock(record[3]));
        EXPECT_EQ(instance.transform(false, cipher), plain);
    }
}

// Both directions are covered because the chain comes from different places: the output when
// encrypting, the input when decrypting.
TEST(Modes, ChainAfterACall) {
    struct Case {
        std::int16_t mode;
        std::int16_t blockBits;
        bool encrypting;
    };
    for (const Case& test :
         {Case{ModeEcb, 0, true}, Case{ModeCbc, 0, true}, Case{ModeCbc, 0, false},
          Case{ModeCfb, 64, true}, Case{ModeCfb, 64, false}}) {
        SCOPED_TRACE("mode " + std::to_string(test.mode) + " encrypting " +
                     std::to_string(test.encrypting));
        SlotInstance instance(1);
        instance.setKey(FipsKey);
        instance.setMode(test.mode, test.blockBits);
        instance.setVector(FipsVector);
        const std::vector<std::uint8_t> output = instance.transform(test.encrypting, FipsText);
        // When decrypting, FipsText itself plays the cipher text, so the block to expect in the
        // chain is the last one of the input, not of the output.
        const Block cipherTail = lastBlockOf(test.encrypting ? output : FipsText);
        // ECB keeps no chain; CBC and CFB-64 end on the last cipher block of the call.
        EXPECT_EQ(instance.context.chain, test.mode == ModeEcb ? FipsVector : cipherTail);
    }
}

TEST(Modes, ChainCarriesAcrossCallsAndModes) {
    // CBC 16 bytes then 8; CFB-8 4 bytes then 6: the same bytes as one call.
    SlotInstance whole(2), parts(3);
    for (SlotInstance* instance : {&whole, &parts}) {
        instance->setKey(FipsKey);
        instance->setMode(ModeCbc);
        instance->setVector(FipsVector);
    }
    // One call over all 24 bytes gives the reference, and it also leaves the chain of this
    // instance where the split calls must leave theirs.
    const std::vector<std::uint8_t> expected = whole.transform(true, FipsText);
    std::vector<std::uint8_t> output(24);
    parts.transform(true, std::span(FipsText).first(16), std::span(output).first(16));
    parts.transform(true, std::span(FipsText).subspan(16), std::span(output).subspan(16));
    EXPECT_EQ(output, expected);

    // A change of mode keeps the chain: CFB-8 continues from the last CBC block.
    for (SlotInstance* instance : {&whole, &parts}) {
        // No setVector here: both instances must enter CFB-8 with the chain that CBC left behind,
        // so a setMode that reset it would break the claim being tested.
        instance->setMode(ModeCfb, 8);
    }
    const std::vector<std::uint8_t> ten(FipsText.begin(), FipsText.begin() + 10);
    const std::vector<std::uint8_t> expectedTen = whole.transform(true, ten);
    std::vector<std::uint8_t> outputTen(10);
    // The cut at 4 bytes falls inside a block. The chain then holds the last 4 bytes of the CBC
    // block followed by 4 new cipher bytes, and the next call has to pick up that mixture.
    parts.transform(true, std::span(ten).first(4), std::span(outputTen).first(4));
    parts.transform(true, std::span(ten).subspan(4), std::span(outputTen).subspan(4));
    EXPECT_EQ(outputTen, expectedTen);
    EXPECT_EQ(parts.context.chain, whole.context.chain);
}

// Only whole units are transformed; the rest of the destination is not written.
TEST(Modes, PartialUnitsLeaveTheTailAlone) {
    // The last field is bufferSize rounded down to whole units. CFB-40 has 5-byte units, so 24
    // bytes give 4 units, 20 bytes; OFB-24 has 3-byte units, so 10 bytes give 9.
    struct Case {
        std::int16_t mode;
        std::int16_t blockBits;
        int bufferSize;
        int transformed;
    };
    for (const Case& test :
         {Case{ModeCbc, 0, 27, 24}, Case{ModeEcb, 0, 7, 0}, Case{ModeCfb, 40, 24, 20},
          Case{ModeCfb, 64, 5, 0}, Case{ModeOfb, 24, 10, 9}, Case{ModeCbc, 0, 0, 0}}) {
        SCOPED_TRACE("mode " + std::to_string(test.mode) + "-" + std::to_string(test.blockBits) +
                     " size " + std::to_string(test.bufferSize));
        std::vector<std::uint8_t> source(test.bufferSize);
        for (int index = 0; index < test.bufferSize; ++index) {
            // Every byte differs from its neighbours, and with at most 27 of them none reaches the
            // 0xA5 used as filler below, so a misplaced or copied tail shows up.
            source[index] = static_cast<std::uint8_t>(0x30 + index);
        }
        SlotInstance exact(4), partial(5), inPlace(6);
        for (SlotInstance* instance : {&exact, &partial, &inPlace}) {
            instance->setKey(FipsKey);
            instance->setMode(test.mode, test.blockBits);
            instance->setVector(FipsVector);
        }
        // This instance sees only the whole units, so it supplies both the expected bytes and the
        // expected chain for a call without a tail.
        const std::vector<std::uint8_t> expected =
            exact.transform(true, std::span(source).first(test.transformed));

        // The filler marks bytes that were never written: the prefix must equal the expected
        // output and everything after it must still be 0xA5.
        std::vector<std::uint8_t> destination(test.bufferSize, 0xA5);
        partial.transform(true, source, destination);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
        EXPECT_EQ(
            std::vector<std::uint8_t>(destination.begin() + test.transformed, destination.end()),
            std::vector<std::uint8_t>(test.bufferSize - test.transformed, 0xA5));
        EXPECT_EQ(partial.context.chain, exact.context.chain);

        std::vector<std::uint8_t> buffer = source;
        // With one buffer as source and destination, the untouched tail must still hold the source
        // bytes instead of the filler.
        inPlace.transform(true, buffer, buffer);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
        EXPECT_TRUE(std::equal(source.begin() + test.transformed, source.end(),
                               buffer.begin() + test.transformed));
        // Comparing two chains would not notice if both had moved, so when no unit fits the chain
        // is also checked against the vector itself.
        if (test.transformed == 0) {
            EXPECT_EQ(partial.context.chain, FipsVector);
        }
    }
}

// The context holds the vector and the running chain separately. A transform may advance the
// chain, but iv must stay as it was set, in either direction.
TEST(Modes, VectorIsNeverChanged) {
    for (std::int16_t mode : {ModeEcb, ModeCbc, ModeCfb, ModeOfb}) {
        for (bool encrypting : {true, false}) {
            SlotInstance instance(7);
            instance.setKey(FipsKey);
            instance.setMode(mode, 16);
            instance.setVector(FipsVector);
            instance.transform(encrypting, FipsText);
            EXPECT_EQ(instance.context.iv, FipsVector) << "mode " << mode;
        }
    }
}

TEST(Modes, UnknownModeRunsAsEcb) {
    // 4 lies just above the four known modes, -1 just below them, and 32767 is the largest value
    // the field's type can hold.
    for (std::int16_t mode : {std::int16_t{4}, std::int16_t{-1}, std::int16_t{32767}}) {
        for (bool encrypting : {true, false}) {
            SlotInstance ecb(8), unknown(9);
            for (SlotInstance* instance : {&ecb, &unknown}) {
                instance->setKey(FipsKey);
                instance->setVector(FipsVector);
            }
            ecb.setMode(ModeEcb);
            // The width of 8 would matter if the unknown mode fell through to a feedback mode: the
            // output would then differ from ECB and the chain would move.
            unknown.setMode(mode, 8);
            EXPECT_EQ(unknown.transform(encrypting, FipsText), ecb.transform(encrypting, FipsText))
                << "mode " << mode;
            EXPECT_EQ(unknown.context.chain, FipsVector);
        }
    }
}

// Two instances in different slots, run in turn, each give what they give alone.
TEST(Modes, InstancesRunInTurnKeepTheirOwnChains) {
    for (std::int16_t mode : {ModeCfb, ModeOfb}) {
        SlotInstance first(10), second(11), alone(12);
        for (SlotInstance* instance : {&first, &second, &alone}) {
            instance->setKey(FipsKey);
            instance->setMode(mode, 8);
            instance->setVector(FipsVector);
        }
        // The second instance gets its own key and vector, so any key form or chain shared between
        // slots would change the output of the first.
        second.setKey(parseBlock("fedcba9876543210"));
        second.setVector(parseBlock("0f1e2d3c4b5a6978"));
        const std::vector<std::uint8_t> expected = alone.transform(true, FipsText);
        std::vector<std::uint8_t> output(24), other(24);
        // Four rounds of 6 bytes cover the 24. At a width of 8 bits each call is six whole units,
        // yet it ends inside a block, so the chain must survive the other instance's call in
        // between.
        for (int offset = 0; offset < 24; offset += 6) {
            first.transform(true, std::span(FipsText).subspan(offset, 6),
                            std::span(output).subspan(offset, 6));
            second.transform(true, std::span(FipsText).subspan(offset, 6),
                             std::span(other).subspan(offset, 6));
        }
        EXPECT_EQ(output, expected) << "mode " << mode;
    }
}

// CFB and OFB without a feedback width of 8, 16, ..., 64 bits would divide by a zero unit:
// such a call transforms nothing and leaves the chain alone.
TEST(Modes, MissingFeedbackWidthTransformsNothing) {
    for (std::int16_t mode : {ModeCfb, ModeOfb}) {
        // In whole bytes 0, 1 and 7 give a unit of 0, and 72 gives 9, more than a block. But 12 /
        // 8 is 1 and 65 / 8 is 8, which look usable, so the width has to be judged in bits, before
        // the division.
        for (const std::int16_t blockBits :
             std::initializer_list<std::int16_t>{0, 1, 7, -8, 12, 65, 72, 32767}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " width " + std::to_string(blockBits));
            SlotInstance instance(13);
            instance.setKey(FipsKey);
            instance.setMode(mode, blockBits);
            instance.setVector(FipsVector);
            std::vector<std::uint8_t> destination(FipsText.size(), 0xA5);
            instance.transform(true, FipsText, destination);
            // The filler must survive in full: a refused call writes no output, not even a copy of
            // the input.
            EXPECT_EQ(destination, std::vector<std::uint8_t>(FipsText.size(), 0xA5));
            EXPECT_EQ(instance.context.chain, FipsVector);
        }
    }
}

}  // namespace
}  // namespace morvane
