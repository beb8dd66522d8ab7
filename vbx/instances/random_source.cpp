/*
 * Produces 31-bit random values from ChaCha20 blocks, changing the key with every block. Whichever
 * of seed and draw comes first reads the key from entropy; if that fails, the source stays unkeyed
 * and the next call tries again. Once keyed, both go through rekey, which splits a block into the
 * next key and eight output words. draw hands those words out one by one and asks for a new block
 * when they are used up.
 */
#include "instances/random_source.hpp"

#include <bit>

#include "secret/secret.hpp"

namespace morvane {

RandomSource LibraryRandomSource;

namespace {

// "expand 32-byte k", the ChaCha constant words.
constexpr std::array<std::uint32_t, 4> Sigma{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// What a block's nonce says it is for, so that refills and seeds never share an input block.
constexpr std::uint32_t RefillDomain = 0;
constexpr std::uint32_t SeedDomain = 1;

constexpr unsigned ByteBits = 8;

void quarterRound(ChaChaBlock& state, int first, int second, int third, int fourth) {
    state[first] += state[second];
    state[fourth] = std::rotl(state[fourth] ^ state[first], 16);
    state[third] += state[fourth];
    state[second] = std::rotl(state[second] ^ state[third], 12);
    state[first] += state[second];
    state[fourth] = std::rotl(state[fourth] ^ state[first], 8);
    state[third] += state[fourth];
    state[second] = std::rotl(state[second] ^ state[third], 7);
}

}  // namespace

ChaChaBlock chacha20Block(const ChaChaKey& key, std::uint32_t counter, const ChaChaNonce& nonce) {
    ChaChaBlock input{};
    for (unsigned word = 0; word < 4; ++word) {
        input[word] = Sigma[word];
    }
    for (unsigned word = 0; word < 8; ++word) {
        input[4 + word] = key[word];
    }
    input[12] = counter;
    for (unsigned word = 0; word < 3; ++word) {
        input[13 + word] = nonce[word];
    }
    ChaChaBlock state = input;
    for (int doubleRound = 0; doubleRound < 10; ++doubleRound) {
        // The state is a 4 by 4 grid: these four calls mix its columns, the next four its
        // diagonals, so ten passes make 20 rounds.
        quarterRound(state, 0, 4, 8, 12);
        quarterRound(state, 1, 5, 9, 13);
        quarterRound(state, 2, 6, 10, 14);
        quarterRound(state, 3, 7, 11, 15);
        quarterRound(state, 0, 5, 10, 15);
        quarterRound(state, 1, 6, 11, 12);
        quarterRound(state, 2, 7, 8, 13);
        quarterRound(state, 3, 4, 9, 14);
    }
    // The rounds alone can be run backwards; adding the input, which contains the key, prevents
    // that.
    for (unsigned word = 0; word < 16; ++word) {
        state[word] += input[word];
    }
    return state;
}

RandomSource::~RandomSource() {
    wipeSecret(key_.data(), sizeof(key_));
    wipeSecret(output_.data(), sizeof(output_));
}

bool RandomSource::keyFromEntropy() {
    Secret<std::array<std::uint8_t, sizeof(ChaChaKey)>> entropyHeld;
    auto& entropy = entropyHeld.value;
    if (!readEntropy_(entropy)) {
        return false;
    }
    for (unsigned word = 0; word < key_.size(); ++word) {
        std::uint32_t value = 0;
        for (unsigned byte = 0; byte < sizeof(std::uint32_t); ++byte) {
            // Little-endian: bytes 01 02 03 04 become the word 0x04030201.
            value |= static_cast<std::uint32_t>(entropy[word * sizeof(std::uint32_t) + byte])
                     << (ByteBits * byte);
        }
        key_[word] = value;
    }
    keyed_ = true;
    return true;
}

void RandomSource::rekey(std::uint32_t domain, std::uint32_t value) {
    // The counter can stay 0 because each block replaces the key. The block is complete before
    // key_ is overwritten, so the old key is no longer needed.
    const ChaChaBlock block = chacha20Block(key_, 0, ChaChaNonce{domain, value, 0});
    for (unsigned word = 0; word < 8; ++word) {
        key_[word] = block[word];
    }
    for (unsigned word = 0; word < OutputWords; ++word) {
        output_[word] = block[8 + word];
    }
    // Words not yet drawn were overwritten too, so the next draw after a seed already depends on
    // the seeded value.
    used_ = 0;
}

void RandomSource::seed(std::uint32_t value) {
    if (!keyed_ && !keyFromEntropy()) {
        return;
    }
    rekey(SeedDomain, value);
}

std::optional<std::int32_t> RandomSource::draw() {
    if (!keyed_ && !keyFromEntropy()) {
        return std::nullopt;
    }
    // used_ starts at OutputWords, so a source never seeded makes its first block here.
    if (used_ == OutputWords) {
        rekey(RefillDomain, 0);
    }
    return static_cast<std::int32_t>(output_[used_++] >> 1);  // 31 bits: never negative
}

}  // namespace morvane
