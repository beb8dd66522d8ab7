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
    static constexpr int Count = 8;
    static constexpr bool TernaryCircuits = true;
    __m512i bits;

    static Lanes load(const std::uint8_t* bytes) { return {_mm512_loadu_si512(bytes)}; }
    static Lanes gather(const std::uint8_t* bytes, std::size_t stride) {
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
    // Shifts of the unsigned lanes by the vector types' own operators: GCC 12's shift intrinsics
    // trip its own uninitialised-value warning.
    using Unsigned = std::uint64_t __attribute__((vector_size(64)));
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

#include "engine/bitslice_kernel.hpp"

namespace morvane::bitslice {

static_assert(Lanes::Count * 64 == Avx512WayBlocks);

void cryptBatchAvx512(const KeyMasks& masks, bool encrypt, const std::uint8_t* input,
                      std::size_t stride, const std::uint8_t* mix, std::uint8_t* output, int ways) {
    cryptBatch<Lanes, Avx512Ways>(masks, encrypt, input, stride, mix, output, ways);
}

}  // namespace morvane::bitslice

#include "engine/bitslice_region_end.hpp"

#endif
