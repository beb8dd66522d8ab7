// The library's one random source, from which random keys are drawn. Every control of every
// program draws from it, so it must not be guessable from the clock: it is keyed once from the
// operating system's entropy, and each seed stirs a value into that key instead of replacing it.
// Without entropy it gives nothing at all rather than something guessable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "instances/system_entropy.hpp"

namespace morvane {

using ChaChaKey = std::array<std::uint32_t, 8>;
using ChaChaNonce = std::array<std::uint32_t, 3>;
using ChaChaBlock = std::array<std::uint32_t, 16>;

// One 64-byte ChaCha20 block (20 rounds, 32-bit block counter, 96-bit nonce), as 16 words.
ChaChaBlock chacha20Block(const ChaChaKey& key, std::uint32_t counter, const ChaChaNonce& nonce);

// A ChaCha20 generator with fast key erasure: every block it makes replaces its own key with the
// block's first half and hands out the second half, so a later reader of the state cannot work
// back to values already drawn.
class RandomSource {
  public:
    // Where the key comes from; tests hand in one that fails.
    using EntropyReader = bool (*)(std::span<std::uint8_t> out);

    explicit RandomSource(EntropyReader readEntropy = readSystemEntropy)
        : readEntropy_(readEntropy) {}
    RandomSource(const RandomSource&) = default;
    RandomSource& operator=(const RandomSource&) = default;
    ~RandomSource();

    // Stirs `value` into the key. Two sources that start from different entropy stay different
    // whatever values are stirred into both; the same value twice moves the source on twice.
    // A source that could not be keyed yet drops the value.
    void seed(std::uint32_t value);
    // A value from 0 to 2^31 - 1, or nothing when the system's entropy cannot be read.
    std::optional<std::int32_t> draw();

    bool operator==(const RandomSource&) const = default;

  private:
    static constexpr unsigned OutputWords = 8;

    bool keyFromEntropy();
    void rekey(std::uint32_t domain, std::uint32_t value);

    EntropyReader readEntropy_;

    ChaChaKey key_{};
    std::array<std::uint32_t, OutputWords> output_{};
    unsigned used_ = OutputWords;  // words of output_ already handed out
    bool keyed_ = false;           // the key comes from entropy only once it is first needed
};

// The one source of the whole library: seeded by every allocation, drawn by makeRandomKey.
extern RandomSource LibraryRandomSource;

}  // namespace morvane
