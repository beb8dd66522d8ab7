// Every mode and every feedback width against OpenSSL's libcrypto over random keys, vectors
// and data, on every path the machine has: one call against OpenSSL's one-shot, a chain carried
// over calls of different lengths, the same buffer as source and destination, and one instance
// whose key changes between transforms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_support.hpp"
#include "tests/support/des_reference.hpp"

namespace morvane {
namespace {

using testing::SlotInstance;

struct ModeCase {
    std::int16_t mode;
    std::int16_t blockBits;  // the feedback width; 64 for ECB and CBC
};

std::string caseName(const ::testing::TestParamInfo<ModeCase>& info) {
    static const char* const names[] = {"Ecb", "Cbc", "Cfb", "Ofb"};
    return names[info.param.mode] + std::to_string(info.param.blockBits);
}

std::vector<ModeCase> everyModeAndWidth() {
    std::vector<ModeCase> cases{{ModeEcb, 64}, {ModeCbc, 64}};
    for (std::int16_t bits = 8; bits <= 64; bits += 8) {
        cases.push_back({ModeCfb, bits});
        cases.push_back({ModeOfb, bits});
    }
    return cases;
}

// OpenSSL's answer for the whole message; `vector` ends as OpenSSL's chaining value.
std::vector<std::uint8_t> opensslTransform(const ModeCase& mode, const Block& key, Block& vector,
                                           bool encrypting,
                                           const std::vector<std::uint8_t>& input) {
    return test_support::referenceDes({mode.mode, mode.blockBits}, key, vector, encrypting, input);
}

class AgainstOpenssl : public ::testing::TestWithParam<ModeCase> {
  protected:
    Block randomBlock() {
        Block block;
        for (std::uint8_t& byte : block) {
            byte = static_cast<std::uint8_t>(random_());
        }
        return block;
    }
    std::vector<std::uint8_t> randomBytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random_());
        }
        return bytes;
    }
    int unit() const { return GetParam().blockBits / 8; }
    void checkChainOverCalls(const ModeCase& mode);
    void checkInPlace(const ModeCase& mode);

    std::mt19937 random_{static_cast<unsigned>(GetParam().mode * 100 + GetParam().blockBits)};
};

TEST_P(AgainstOpenssl, ChainCarriedOverCallsOfDifferentLengths) {
    const ModeCase mode = GetParam();
    testing::onEveryPath([&] { checkChainOverCalls(mode); });
}

TEST_P(AgainstOpenssl, InPlaceEqualsSeparateBuffers) {
    const ModeCase mode = GetParam();
    testing::onEveryPath([&] { checkInPlace(mode); });
}

void AgainstOpenssl::checkChainOverCalls(const ModeCase& mode) {
    for (int trial = 0; trial < 20; ++trial) {
        for (bool encrypting : {true, false}) {
            const Block key = randomBlock();
            const Block vector = randomBlock();
            const int units = 1 + static_cast<int>(random_() % 300);
            const std::vector<std::uint8_t> input = randomBytes(units * unit());

            Block opensslChain = vector;
            const std::vector<std::uint8_t> expected =
                opensslTransform(mode, key, opensslChain, encrypting, input);

            SlotInstance whole(14), chunked(15);
            for (SlotInstance* instance : {&whole, &chunked}) {
                instance->setKey(key);
                instance->setMode(mode.mode, mode.blockBits);
                instance->setVector(vector);
            }
            EXPECT_EQ(whole.transform(encrypting, input), expected);
            EXPECT_EQ(whole.context.chain, mode.mode == ModeEcb ? vector : opensslChain);

            // The same message as calls of 0 to 7 units each.
            std::vector<std::uint8_t> output(input.size());
            for (int done = 0; done < units;) {
                const int take = std::min(units - done, static_cast<int>(random_() % 8));
                const auto offset = static_cast<std::size_t>(done * unit());
                const auto count = static_cast<std::size_t>(take * unit());
                chunked.transform(encrypting, std::span(input).subspan(offset, count),
                                  std::span(output).subspan(offset, count));
                done += take;
            }
            EXPECT_EQ(output, expected);
            EXPECT_EQ(chunked.context.chain, whole.context.chain);
        }
    }
}

void AgainstOpenssl::checkInPlace(const ModeCase& mode) {
    for (bool encrypting : {true, false}) {
        const Block key = randomBlock();
        const Block vector = randomBlock();
        // Two whole AVX-512 batches and a padded one; a size that is not a whole number of
        // units leaves a tail in both runs.
        const std::vector<std::uint8_t> input = randomBytes(1100 * unit() + unit() / 2);
        SlotInstance separate(16), inPlace(17);
        for (SlotInstance* instance : {&separate, &inPlace}) {
            instance->setKey(key);
            instance->setMode(mode.mode, mode.blockBits);
            instance->setVector(vector);
        }
        std::vector<std::uint8_t> output(input.size(), 0);
        separate.transform(encrypting, input, output);
        std::vector<std::uint8_t> buffer = input;
        inPlace.transform(encrypting, buffer, buffer);
        const std::size_t whole = input.size() / unit() * unit();
        EXPECT_TRUE(std::equal(output.begin(), output.begin() + whole, buffer.begin()));
        EXPECT_TRUE(std::equal(input.begin() + whole, input.end(), buffer.begin() + whole));
        EXPECT_EQ(inPlace.context.chain, separate.context.chain);
    }
}

// The key changes between transforms of one instance; each answer is OpenSSL's for the key of
// the moment, with lengths that reach whole batches of every kernel.
TEST_P(AgainstOpenssl, KeyChangedBetweenTransforms) {
    const ModeCase mode = GetParam();
    testing::onEveryPath([&] {
        SlotInstance instance(5);
        instance.setMode(mode.mode, mode.blockBits);
        for (const int units : {1100, 70, 3, 512, 600}) {
            for (bool encrypting : {true, false}) {
                const Block key = randomBlock();
                const Block vector = randomBlock();
                instance.setKey(key);
                instance.setVector(vector);
                const std::vector<std::uint8_t> input = randomBytes(units * unit());
                Block opensslChain = vector;
                EXPECT_EQ(instance.transform(encrypting, input),
                          opensslTransform(mode, key, opensslChain, encrypting, input))
                    << units << " units";
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndWidth, AgainstOpenssl,
                         ::testing::ValuesIn(everyModeAndWidth()), caseName);

}  // namespace
}  // namespace morvane
