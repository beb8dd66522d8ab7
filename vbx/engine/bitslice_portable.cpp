// The portable bitsliced kernel: 64 blocks a batch in plain 64-bit words, for processors
// without AVX2.
#include <cstring>

#include "engine/bitslice_batch.hpp"

namespace morvane::bitslice {
namespace {

// One block: the word is a single lane.
struct Lanes {
    static constexpr int Count = 1;
    // Two-input circuits: the three-input ones cost more operations spelled out in two-input ones.
    static constexpr bool TernaryCircuits = false;
    static constexpr bool OwnRows = true;
    std::uint64_t bits;

    static Lanes load(const std::uint8_t* bytes) {
        Lanes lanes;
        std::memcpy(&lanes.bits, bytes, sizeof lanes.bits);
        return lanes;
    }
    static Lanes gather(const std::uint8_t* bytes, std::size_t) { return load(bytes); }
    static void store(Lanes lanes, std::uint8_t* bytes) {
        std::memcpy(bytes, &lanes.bits, sizeof lanes.bits);
    }
    static Lanes keyed(Lanes row, const std::uint64_t* mask) { return {row.bits ^ *mask}; }
    static Lanes broadcast(std::uint64_t word) { return {word}; }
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

static_assert(Lanes::Count * 64 == PortableBatchBlocks);

void cryptBatchPortable(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                        std::size_t stride, const std::uint8_t* mix, std::uint8_t* output,
                        BatchRows& rows) {
    cryptBatch<Lanes>(masks, encrypt, input, stride, mix, output, rows);
}

#if !defined(__x86_64__) && !defined(__i386__)
// Without x86 the vector kernels are never chosen; these stand in for them.
void cryptBatchAvx2(const KeyMasks&, bool, const std::uint8_t*, std::size_t, const std::uint8_t*,
                    std::uint8_t*, BatchRows&) {}
void cryptBatchAvx512(const KeyMasks&, bool, const std::uint8_t*, std::size_t, const std::uint8_t*,
                      std::uint8_t*, BatchRows&) {}
void cryptFirstBytesAvx512(const KeyMasks&, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                           BatchRows&) {}
#endif

}  // namespace morvane::bitslice
