// The AVX-512 kernel: built for AVX-512F alone, run only when the processor has it.
#include "engine/bitslice_batch.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define MORVANE_BITSLICE_TARGET "avx512f"
#include "engine/bitslice_region_begin.hpp"
#if !defined(__clang__)
// GCC's partial redundancy elimination and global CSE keep values alive across the rounds, and
// the spills they cost make a batch about 10% slower.
#pragma GCC optimize("no-tree-pre", "no-gcse")
#endif

namespace morvane::bitslice {
namespace {

// Eight blocks, one per 64-bit lane, through the three-input circuits: each gate is one
// vpternlogq, and besides ^ the kernel needs no other operation on Lanes.
struct Lanes {
    using Unsigned = std::uint64_t __attribute__((vector_size(64)));
    static constexpr int Count = 8;
    static constexpr bool TernaryCircuits = true;
    static constexpr bool OwnRows = false;
    __m512i bits;

    static Lanes load(const std::uint8_t* bytes) { return {_mm512_loadu_si512(bytes)}; }
    static Lanes gather(const std::uint8_t* bytes, std::size_t stride) {
        if (stride == 1) {
            // CFB-8's registers, one byte apart: lane k is the first word shifted down k bytes
            // with the word at byte 7 shifted up 7 - k bytes (both give byte 7: OR keeps it).
            std::uint64_t first;
            std::uint64_t last;
            std::memcpy(&first, bytes, sizeof first);
            std::memcpy(&last, bytes + 7, sizeof last);
            constexpr Unsigned Down{0, 8, 16, 24, 32, 40, 48, 56};
            constexpr Unsigned Up{56, 48, 40, 32, 24, 16, 8, 0};
            const Unsigned words = (Unsigned{} + first) >> Down | (Unsigned{} + last) << Up;
            return {reinterpret_cast<__m512i>(words)};
        }
        long long words[Count];
        for (int lane = 0; lane < Count; ++lane) {
            std::memcpy(&words[lane], bytes + stride * lane, sizeof words[lane]);
        }
        return {_mm512_set_epi64(words[7], words[6], words[5], words[4], words[3], words[2],
                                 words[1], words[0])};
    }
    static void store(Lanes lanes, std::uint8_t* bytes) { _mm512_storeu_si512(bytes, lanes.bits); }
    static Lanes broadcast(std::uint64_t word) {
        return {_mm512_set1_epi64(static_cast<long long>(word))};
    }
    // One vpxorq with the mask broadcast from memory: left to itself GCC loads the row as the
    // memory operand and broadcasts the mask with an instruction of its own.
    static Lanes keyed(Lanes row, const std::uint64_t* mask) {
        Lanes result;
        asm("vpxorq %1%{1to8%}, %2, %0" : "=v"(result.bits) : "m"(*mask), "v"(row.bits));
        return result;
    }
    // The 32-bit level as one masked vpshufd a row: each takes the other row's dwords with their
    // places in the lane swapped, where the swap-move would move them.
    template <int Shift>
    requires(Shift == 32) static void swapMove(Lanes& high, Lanes& low) {
        const __m512i fromLow =
            _mm512_mask_shuffle_epi32(high.bits, 0xAAAA, low.bits, _MM_PERM_CDAB);
        low.bits = _mm512_mask_shuffle_epi32(low.bits, 0x5555, high.bits, _MM_PERM_CDAB);
        high.bits = fromLow;
    }
    // The 8x8 transposition of the lanes of eight registers: register r's lane q goes to register
    // q's lane r, one bit of each index at a time, each register one merge-masked shuffle of
    // the other into itself (GCC 12's unmasked forms trip its uninitialised-value warning).
    static void transposeLanes(Lanes (&group)[8]) {
        for (int index : {0, 2, 4, 6}) {
            Lanes& low = group[index];
            Lanes& high = group[index + 1];
            const __m512i fromHigh =
                _mm512_mask_shuffle_epi32(low.bits, 0xCCCC, high.bits, _MM_PERM_BADC);
            high.bits = _mm512_mask_shuffle_epi32(high.bits, 0x3333, low.bits, _MM_PERM_BADC);
            low.bits = fromHigh;
        }
        for (int index : {0, 1, 4, 5}) {
            Lanes& low = group[index];
            Lanes& high = group[index + 2];
            const __m512i fromHigh = _mm512_mask_permutex_epi64(low.bits, 0xCC, high.bits, 0x4E);
            high.bits = _mm512_mask_permutex_epi64(high.bits, 0x33, low.bits, 0x4E);
            low.bits = fromHigh;
        }
        for (int index : {0, 1, 2, 3}) {
            Lanes& low = group[index];
            Lanes& high = group[index + 4];
            const __m512i fromHigh =
                _mm512_mask_shuffle_i64x2(low.bits, 0xF0, high.bits, high.bits, 0x40);
            high.bits = _mm512_mask_shuffle_i64x2(high.bits, 0x0F, low.bits, low.bits, 0x0E);
            low.bits = fromHigh;
        }
    }
    // Shifts of the unsigned lanes by the vector types' own operators: GCC 12's shift intrinsics
    // trip its own uninitialised-value warning.
    template <int Shift>
    static Lanes shiftRight(Lanes lanes) {
        return {reinterpret_cast<__m512i>(reinterpret_cast<Unsigned>(lanes.bits) >> Shift)};
    }
    template <int Shift>
    static Lanes shiftLeft(Lanes lanes) {
        return {reinterpret_cast<__m512i>(reinterpret_cast<Unsigned>(lanes.bits) << Shift)};
    }
};

inline Lanes operator^(Lanes a, Lanes b) {
    return {_mm512_xor_si512(a.bits, b.bits)};
}
template <int Imm>
inline Lanes ternary(Lanes a, Lanes b, Lanes c) {
    return {_mm512_ternarylogic_epi64(a.bits, b.bits, c.bits, Imm)};
}

}  // namespace
}  // namespace morvane::bitslice

#define MORVANE_BITSLICE_UNROLL _Pragma("GCC unroll 8")
#include "engine/bitslice_kernel.hpp"

namespace morvane::bitslice {

static_assert(Lanes::Count * 64 == Avx512WayBlocks);

void cryptFirstBytesAvx512(const KeyMasks& masks, const std::uint8_t* input,
                           const std::uint8_t* mix, std::uint8_t* output, BatchRows& rows) {
    Lanes* const words = rowsIn<Lanes>(rows);
    cryptRows<Lanes>(masks, true, input, 1, words);
    firstBytesOut(words, mix, output);
}

void cryptBatchAvx512(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways,
                      BatchRows& rows) {
    cryptBatch<Lanes, Avx512Ways>(masks, encrypt, input, stride, mix, output, ways, rows);
}

}  // namespace morvane::bitslice

#include "engine/bitslice_region_end.hpp"

#endif
