// The random source: a correct ChaCha20 core, keyed from the system's entropy, with seeds that
// stir the clock in instead of setting the source back to what the clock alone decides, and no
// key at all when the system gives no entropy.
#include "instances/random_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "instances/cipher_slots.hpp"
#include "instances/key_text.hpp"
#include "record/status_codes.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "tests/instances/slot_fixture.hpp"

namespace morvane {
namespace {

TEST(ChaCha20, BlockFunctionGivesThePublishedTestVector) {
    // The block function test vector of RFC 8439, section 2.3.2.
    const ChaChaKey key{0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                        0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c};
    const ChaChaNonce nonce{0x09000000, 0x4a000000, 0x00000000};
    const ChaChaBlock expected{0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                               0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                               0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                               0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(chacha20Block(key, 1, nonce), expected);
}

TEST(RandomSource, DrawsNonNegativeValuesThatVary) {
    RandomSource source;
    std::set<std::int32_t> values;
    for (int count = 0; count < 1000; ++count) {
        const std::int32_t value = source.draw().value();
        EXPECT_GE(value, 0);
        values.insert(value);
    }
    // 1000 draws of 31 bits: a repeat among them is a sign of a broken generator.
    EXPECT_EQ(values.size(), 1000u);
}

TEST(RandomSource, SameSeedsDoNotMakeTwoSourcesAlike) {
    // Two sources given the same clock seeds, as two controls created in the same second are.
    RandomSource first;
    RandomSource second;
    first.seed(1000);
    second.seed(1000);
    EXPECT_NE(first.draw(), second.draw());
}

TEST(RandomSource, ASeedMovesTheSourceOnInsteadOfResettingIt) {
    RandomSource source;
    source.seed(42);
    const std::int32_t afterFirstSeed = source.draw().value();
    source.seed(42);
    EXPECT_NE(source.draw(), afterFirstSeed);
}

TEST(RandomSource, SeedChangesTheSource) {
    RandomSource source;
    source.draw();
    const RandomSource before = source;
    source.seed(7);
    EXPECT_FALSE(source == before);
}

TEST(SystemEntropy, FillsTheRequestAndNeverTheSameTwice) {
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    ASSERT_TRUE(readSystemEntropy(first));
    ASSERT_TRUE(readSystemEntropy(second));
    EXPECT_NE(first, second);
}

bool noEntropy(std::span<std::uint8_t>) {
    return false;
}

TEST(RandomSource, WithoutEntropyGivesNothingAndTakesNoSeed) {
    RandomSource source(noEntropy);
    const RandomSource before = source;
    source.seed(1000);
    EXPECT_TRUE(source == before) << "a seed keyed the source from the clock alone";
    EXPECT_FALSE(source.draw().has_value());
}

using RandomKeysTest = test_support::SlotTableTest;

TEST_F(RandomKeysTest, NoEntropyMeansNoKeyRatherThanAGuessableOne) {
    const RandomSource saved = LibraryRandomSource;
    LibraryRandomSource = RandomSource(noEntropy);
    ASSERT_EQ(allocateContext(1), 0);  // the allocation's seed finds no entropy either
    Block key{1, 2, 3, 4, 5, 6, 7, 8};
    const Block before = key;
    EXPECT_EQ(makeRandomKey(key.data()), ERR_NO_ENTROPY);
    EXPECT_EQ(key, before) << "a failed request wrote a key";
    LibraryRandomSource = saved;
}

TEST_F(RandomKeysTest, TwoInstancesCreatedInTheSameSecondGetDifferentKeys) {
    standin::setClock(820454400);  // both controls are made within one second
    ASSERT_EQ(allocateContext(1), 0);
    Block firstKey{};
    ASSERT_EQ(makeRandomKey(firstKey.data()), 0);
    ASSERT_EQ(allocateContext(2), 1);
    Block secondKey{};
    ASSERT_EQ(makeRandomKey(secondKey.data()), 0);
    EXPECT_NE(firstKey, secondKey);
}

}  // namespace
}  // namespace morvane
