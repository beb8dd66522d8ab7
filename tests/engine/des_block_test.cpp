// The block cipher and key schedule against the published known answers and against a
// straightforward table walk of FIPS 46.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/des_block.hpp"
#include "engine/fips46_permutations.hpp"
#include "engine/reference_block.hpp"
#include "engine_test_support.hpp"

namespace morvane {
namespace {

using testing::parseBlock;

// The context starts zeroed, so apart from the mode and the schedule it holds nothing, and
// `context.key` stays zero because the key goes only to buildKeySchedule. The direction flag is
// left at 0; crypt sets it for each call.
CipherContext contextWithKey(const Block& key, std::int16_t mode = ModeEcb) {
    CipherContext context{};
    context.mode = mode;
    buildKeySchedule(context, key);
    return context;
}

// Works on a copy of the context, so one const context can serve both directions, as the
// round-trip test needs. The block comes in by value, is transformed in place by cryptBlock and is
// handed back, leaving the caller's block unchanged.
Block crypt(const CipherContext& context, Block block, bool encrypting) {
    CipherContext directed = context;
    directed.encrypting = encrypting ? 1 : 0;
    cryptBlock(directed, block);
    return block;
}

Block randomBlock(std::mt19937_64& random) {
    Block block;
    const std::uint64_t bits = random();
    for (int index = 0; index < 8; ++index) {
        // Takes the lowest byte first by shifting, so a fixed seed gives the same blocks whatever
        // the machine's byte order.
        block[index] = static_cast<std::uint8_t>(bits >> (8 * index));
    }
    return block;
}

TEST(DesBlock, KnownAnswersOfSp80017BothDirections) {
    // The file names each block with its line count; every line of every block must be read.
    std::ifstream file(std::string(MORVANE_VECTOR_DIR) + "/des_kat.txt");
    ASSERT_TRUE(file);
    std::map<std::string, int> declared, checked;
    std::string block;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("# [", 0) == 0) {
            // The name keeps its brackets: in "# [X] 5" the ']' is at index 4, so three characters
            // are taken from index 2, giving "[X]". This branch must come before the comment check
            // below, since a heading starts with '#' too.
            block = line.substr(2, line.find(']') - 1);
            declared[block] = std::stoi(line.substr(line.find(']') + 1));
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string key, plain, cipher;
        fields >> key >> plain >> cipher;
        SCOPED_TRACE(block + ": " + line);
        const CipherContext context = contextWithKey(parseBlock(key));
        EXPECT_EQ(crypt(context, parseBlock(plain), true), parseBlock(cipher));
        EXPECT_EQ(crypt(context, parseBlock(cipher), false), parseBlock(plain));
        ++checked[block];
    }
    // Two empty maps would compare equal, so without this a file with no headings or vectors would
    // pass.
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(checked, declared);
}

// FIPS 46's key schedule done the obvious way: one bit at a time through the tables.
std::array<Block, SubkeyCount> subkeysByTableWalk(const Block& key) {
    constexpr std::array<int, 16> shifts{1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
    // Key bits are numbered from 1 at the top of the first byte: bit 1 is key[0] >> 7, bit 8 is
    // key[0] >> 0 and bit 9 is key[1] >> 7.
    auto keyBit = [&](int bit) { return (key[(bit - 1) / 8] >> (7 - (bit - 1) % 8)) & 1; };
    std::array<int, 28> c{}, d{};
    for (int index = 0; index < 28; ++index) {
        c[index] = keyBit(fips46::PermutedChoice1[index]);
        d[index] = keyBit(fips46::PermutedChoice1[28 + index]);
    }
    std::array<Block, SubkeyCount> subkeys{};
    for (int round = 0; round < SubkeyCount; ++round) {
        // The rotations accumulate from round to round. The shifts add up to 28, so both halves
        // are back at their starting position after the last round.
        for (int step = 0; step < shifts[round]; ++step) {
            std::rotate(c.begin(), c.begin() + 1, c.end());
            std::rotate(d.begin(), d.begin() + 1, d.end());
        }
        for (int index = 0; index < 48; ++index) {
            // The table counts through both halves as one run from 1: 28 is the last bit of c, and
            // 29 is d[0].
            const int source = fips46::PermutedChoice2[index];
            const int bit = source <= 28 ? c[source - 1] : d[source - 29];
            // Six bits go in each byte, the first at bit 5: index 0 lands in byte 0 shifted by 5,
            // index 7 in byte 1 shifted by 4. The top two bits stay zero, and the OR relies on the
            // zeroed array.
            subkeys[round][index / 6] |= static_cast<std::uint8_t>(bit << (5 - index % 6));
        }
    }
    return subkeys;
}

TEST(DesBlock, ScheduleHoldsEachSubkeyAsSixBitsPerSBox) {
    std::mt19937_64 random(46);
    std::vector<Block> keys{parseBlock("0000000000000000"), parseBlock("FFFFFFFFFFFFFFFF"),
                            parseBlock("0123456789ABCDEF"), parseBlock("133457799BBCDFF1")};
    for (int count = 0; count < 500; ++count) {
        keys.push_back(randomBlock(random));
    }
    for (const Block& key : keys) {
        EXPECT_EQ(contextWithKey(key).schedule, subkeysByTableWalk(key));
    }
    // The worked example of the usual DES walk-through: K1 = 000110 110000 001011 101111
    // 111111 000111 000001 110010.
    const Block firstSubkey{0x06, 0x30, 0x0B, 0x2F, 0x3F, 0x07, 0x01, 0x32};
    EXPECT_EQ(contextWithKey(parseBlock("133457799BBCDFF1")).schedule[0], firstSubkey);
}

TEST(DesBlock, ScheduleWritesNothingAroundIt) {
    CipherContext context{};
    // Differs from the key scheduled below, so a schedule that stored its key here would show up.
    // The other fields likewise get nonzero values that zeroing would change.
    context.key = parseBlock("1111111111111111");
    context.encrypting = 1;
    context.mode = ModeOfb;
    context.blockBits = 24;
    buildKeySchedule(context, parseBlock("0123456789ABCDEF"));
    EXPECT_EQ(context.key, parseBlock("1111111111111111"));
    EXPECT_EQ(context.encrypting, 1);
    EXPECT_EQ(context.mode, ModeOfb);
    EXPECT_EQ(context.blockBits, 24);
}

TEST(DesBlock, ParityBitsTakeNoPart) {
    std::mt19937_64 random(81);
    for (int count = 0; count < 50; ++count) {
        const Block key = randomBlock(random);
        const Block plain = randomBlock(random);
        const CipherContext reference = contextWithKey(key);
        for (int byte = 0; byte < 8; ++byte) {
            Block flipped = key;
            // The lowest bit of each byte is its parity bit, numbered 8, 16, up to 64, which the
            // first permutation leaves out. The schedule must therefore come out identical, not
            // merely the ciphertext.
            flipped[byte] ^= 1;
            const CipherContext context = contextWithKey(flipped);
            EXPECT_EQ(context.schedule, reference.schedule);
            EXPECT_EQ(crypt(context, plain, true), crypt(reference, plain, true));
        }
    }
}

TEST(DesBlock, DecryptionUndoesEncryption) {
    std::mt19937_64 random(1977);
    for (int count = 0; count < 1000; ++count) {
        const CipherContext context = contextWithKey(randomBlock(random));
        const Block plain = randomBlock(random);
        EXPECT_EQ(crypt(context, crypt(context, plain, true), false), plain);
    }
}

// CFB and OFB use the forward cipher to decrypt as well, because they only make a keystream from
// it; the flag must not turn them round. ECB, CBC and the unlisted modes 7 and -1 follow the flag.
TEST(DesBlock, DirectionFollowsModeAndFlag) {
    const Block key = parseBlock("0123456789ABCDEF");
    const Block plain = parseBlock("4E6F772069732074");
    const Block encrypted = parseBlock("3FA40E8A984D4815");  // the FIPS 81 ECB example
    // Comes from the ECB path itself, so the cases expecting it check that other modes agree with
    // ECB; the known-answer test is what pins decryption to outside values.
    const Block decrypted = crypt(contextWithKey(key), plain, false);
    struct Case {
        std::int16_t mode;
        bool encrypting;
        Block expected;
    };
    for (const Case& test : {Case{ModeEcb, true, encrypted}, Case{ModeEcb, false, decrypted},
                             Case{ModeCbc, false, decrypted}, Case{ModeCfb, false, encrypted},
                             Case{ModeOfb, false, encrypted}, Case{ModeCfb, true, encrypted},
                             Case{7, false, decrypted}, Case{-1, true, encrypted}}) {
        SCOPED_TRACE("mode " + std::to_string(test.mode) + " encrypting " +
                     std::to_string(test.encrypting));
        EXPECT_EQ(crypt(contextWithKey(key, test.mode), plain, test.encrypting), test.expected);
    }
}

}  // namespace
}  // namespace morvane
