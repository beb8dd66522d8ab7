// The AVX2 kernel: built for AVX2 alone, run only when the processor has it.
#include "engine/bitslice_batch.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define MORVANE_BITSLICE_TARGET "avx2"
#include "engine/bitslice_region_begin.hpp"

namespace morvane::bitslice {
namespace {

// Four blocks, one per 64-bit lane.
struct Lanes {
    static constexpr int Count = 4;
    // Two-input circuits: the three-input ones cost more operations spelled out in two-input ones.
    static constexpr bool TernaryCircuits = false;
    static constexpr bool OwnRows = true;
    __m256i bits;

    static Lanes load(const std::uint8_t* bytes) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes))};
    }
    static Lanes gather(const std::uint8_t* bytes, std::size_t stride) {
        long long words[Count];
        for (int lane = 0; lane < Count; ++lane) {
            std::memcpy(&words[lane], bytes + stride * lane, sizeof words[lane]);
        }
        return {_mm256_set_epi64x(words[3], words[2], words[1], words[0])};
    }
    static void store(Lanes lanes, std::uint8_t* bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), lanes.bits);
    }
    static Lanes keyed(Lanes row, const std::uint64_t* mask) {
        return {_mm256_xor_si256(row.bits, broadcast(*mask).bits)};
    }
    static Lanes broadcast(std::uint64_t word) {
        return {_mm256_set1_epi64x(static_cast<long long>(word))};
    }
    template <int Shift>
    static Lanes shiftRight(Lanes lanes) {
        return {_mm256_srli_epi64(lanes.bits, Shift)};
    }
    template <int Shift>
    static Lanes shiftLeft(Lanes lanes) {
        return {_mm256_slli_epi64(lanes.bits, Shift)};
    }
    // a in the low Shift bits of every 2 * Shift, b in the rest, in one blend: the byte levels
    // of the transposition.
    template <int Shift>
    requires(Shift >= 8) static Lanes chooseLow(Lanes a, Lanes b) {
        if constexpr (Shift == 32) {
            return {_mm256_blend_epi32(b.bits, a.bits, 0x55)};
        } else if constexpr (Shift == 16) {
            return {_mm256_blend_epi16(b.bits, a.bits, 0x55)};
        } else {
            return {_mm256_blendv_epi8(b.bits, a.bits, _mm256_set1_epi16(0x00FF))};
        }
    }
};

inline Lanes operator^(Lanes a, Lanes b) {
    return {_mm256_xor_si256(a.bits, b.bits)};
}
inline Lanes operator&(Lanes a, Lanes b) {
    return {_mm256_and_si256(a.bits, b.bits)};
}
inline Lanes operator|(Lanes a, Lanes b) {
    return {_mm256_or_si256(a.bits, b.bits)};
}
inline Lanes operator~(Lanes a) {
    return {_mm256_xor_si256(a.bits, _mm256_set1_epi32(-1))};
}
inline Lanes andNot(Lanes a, Lanes b) {
    return {_mm256_andnot_si256(b.bits, a.bits)};
}

}  // namespace
}  // namespace morvane::bitslice

#include "engine/bitslice_kernel.hpp"

namespace morvane::bitslice {

static_assert(Lanes::Count * 64 == Avx2WayBlocks);

void cryptBatchAvx2(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                    std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                    BatchRows& rows) {
    cryptBatch<Lanes, Avx2Ways>(masks, encrypt, input, stride, mix, output, ways, rows);
}

}  // namespace morvane::bitslice

#include "engine/bitslice_region_end.hpp"

#endif
