// The portable bitsliced kernel, for processors without AVX2: 128 blocks a batch in words of two
// 64-bit lanes where the compiler has vectors of them, 64 in plain 64-bit words elsewhere.
#include <cstring>

#include "engine/bitslice_batch.hpp"

namespace morvane::bitslice {
namespace {

#if MORVANE_BITSLICE_PAIRED_LANES
// Two blocks, one per 64-bit lane of a 16-byte vector of the compiler's own: SSE2 on every
// x86-64 (pandn for andNot), NEON on 64-bit ARM, with no run-time check.
using Word = std::uint64_t __attribute__((vector_size(16)));
#else
// One block: the word is a single lane.
using Word = std::uint64_t;
#endif

struct Lanes {
    static constexpr int Count = sizeof(Word) / sizeof(std::uint64_t);
    // Two-input circuits: the three-input ones cost more operations spelled out in two-input ones.
    static constexpr bool TernaryCircuits = false;
    static constexpr bool OwnRows = true;
    Word bits;

    static Lanes load(const std::uint8_t* bytes) {
        Lanes lanes;
        std::memcpy(&lanes.bits, bytes, sizeof lanes.bits);
        return lanes;
    }
    static Lanes gather(const std::uint8_t* bytes, std::size_t stride) {
        std::uint64_t words[Count];
        for (int lane = 0; lane < Count; ++lane) {
            std::memcpy(&words[lane], bytes + stride * lane, sizeof words[lane]);
        }
        Lanes lanes;
        std::memcpy(&lanes.bits, words, sizeof lanes.bits);
        return lanes;
    }
    static void store(Lanes lanes, std::uint8_t* bytes) {
        std::memcpy(bytes, &lanes.bits, sizeof lanes.bits);
    }
    static Lanes keyed(Lanes row, const std::uint64_t* mask) { return {row.bits ^ *mask}; }
    static Lanes broadcast(std::uint64_t word) { return {Word{} + word}; }
    template <int Shift>
    static Lanes shiftRight(Lanes lanes) {
        return {lanes.bits >> Shift};
    }
    template <int Shift>
    static Lanes shiftLeft(Lanes lanes) {
        return {lanes.bits << Shift};
    }
};

inline Lanes operator^(Lanes a, Lanes b) {
    return {a.bits ^ b.bits};
}
inline Lanes operator&(Lanes a, Lanes b) {
    return {a.bits & b.bits};
}
inline Lanes operator|(Lanes a, Lanes b) {
    return {a.bits | b.bits};
}
inline Lanes operator~(Lanes a) {
    return {~a.bits};
}
inline Lanes andNot(Lanes a, Lanes b) {
    return {a.bits & ~b.bits};
}

}  // namespace
}  // namespace morvane::bitslice

#include "engine/bitslice_kernel.hpp"

namespace morvane::bitslice {

static_assert(Lanes::Count * 64 == PortableWayBlocks);

void cryptBatchPortable(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                        std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                        BatchRows& rows) {
    cryptBatch<Lanes, PortableWays>(masks, encrypt, input, stride, mix, output, ways, rows);
}

#if !defined(__x86_64__) && !defined(__i386__)
// Without x86 the vector kernels are never chosen; these stand in for them.
void cryptBatchAvx2(const KeyMasks&, bool, const std::uint8_t*, std::size_t, const std::uint8_t*,
                    std::uint8_t*, int, BatchRows&) {}
void cryptBatchAvx512(const KeyMasks&, bool, const std::uint8_t*, std::size_t, const std::uint8_t*,
                      std::uint8_t*, int, BatchRows&) {}
void cryptFirstBytesAvx512(const KeyMasks&, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                           BatchRows&) {}
#endif

}  // namespace morvane::bitslice
