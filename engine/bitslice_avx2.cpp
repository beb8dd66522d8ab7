// The AVX2 kernel: the only code built for AVX2, run only when the processor has it.
#include <array>
#include <cstdint>
#include <utility>

#include "engine/bitslice_batch.hpp"
#include "engine/fips46_permutations.hpp"
#include "engine/scratch_wipe.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace morvane::bitslice {
namespace {

constexpr int Slices = 64;
constexpr int HalfBits = 32;

// After the transposition slice s holds bit s of every block's value (s = 0 the last FIPS bit),
// so IP output bit k+1, which is input bit IP[k], is slice 64 - IP[k]. IP-1 writes the preoutput
// back through the same map.
constexpr std::array<int, Slices> PermutedSlice = [] {
    std::array<int, Slices> slices{};
    for (int bit = 0; bit < Slices; ++bit) {
        slices[bit] = Slices - fips46::InitialPermutation[bit];
    }
    return slices;
}();

// The half-block bit each of the 48 S-box inputs reads.
constexpr std::array<int, 48> ExpansionSource = [] {
    std::array<int, 48> sources{};
    for (int bit = 0; bit < 48; ++bit) {
        sources[bit] = fips46::Expansion[bit] - 1;
    }
    return sources;
}();

// The bit of f that each of the 32 S-box output bits becomes.
constexpr std::array<int, HalfBits> PermutationTarget = [] {
    std::array<int, HalfBits> targets{};
    for (int bit = 0; bit < HalfBits; ++bit) {
        targets[fips46::Permutation[bit] - 1] = bit;
    }
    return targets;
}();

}  // namespace
}  // namespace morvane::bitslice

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace morvane::bitslice {
namespace {

struct Lanes {
    __m256i bits;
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

#include "engine/sbox_circuits.hpp"

namespace morvane::bitslice {
namespace {

template <int Box>
inline void applySBox(Lanes in0, Lanes in1, Lanes in2, Lanes in3, Lanes in4, Lanes in5, Lanes& out0,
                      Lanes& out1, Lanes& out2, Lanes& out3) {
    using namespace circuits;
    if constexpr (Box == 0) {
        sbox1(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 1) {
        sbox2(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 2) {
        sbox3(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 3) {
        sbox4(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 4) {
        sbox5(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 5) {
        sbox6(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else if constexpr (Box == 6) {
        sbox7(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    } else {
        sbox8(in0, in1, in2, in3, in4, in5, out0, out1, out2, out3);
    }
}

inline Lanes keyBit(const std::uint64_t* masks, int bit) {
    return {_mm256_set1_epi64x(static_cast<long long>(masks[bit]))};
}

// One S-box of f(source) XORed into target.
template <int Box>
inline void substitute(Lanes* target, const Lanes* source, const std::uint64_t* masks) {
    constexpr int In = 6 * Box;
    Lanes out0, out1, out2, out3;
    applySBox<Box>(source[ExpansionSource[In]] ^ keyBit(masks, In),
                   source[ExpansionSource[In + 1]] ^ keyBit(masks, In + 1),
                   source[ExpansionSource[In + 2]] ^ keyBit(masks, In + 2),
                   source[ExpansionSource[In + 3]] ^ keyBit(masks, In + 3),
                   source[ExpansionSource[In + 4]] ^ keyBit(masks, In + 4),
                   source[ExpansionSource[In + 5]] ^ keyBit(masks, In + 5), out0, out1, out2, out3);
    constexpr int Out = 4 * Box;
    target[PermutationTarget[Out]] = target[PermutationTarget[Out]] ^ out0;
    target[PermutationTarget[Out + 1]] = target[PermutationTarget[Out + 1]] ^ out1;
    target[PermutationTarget[Out + 2]] = target[PermutationTarget[Out + 2]] ^ out2;
    target[PermutationTarget[Out + 3]] = target[PermutationTarget[Out + 3]] ^ out3;
}

template <int... Boxes>
inline void round(Lanes* target, const Lanes* source, const std::uint64_t* masks,
                  std::integer_sequence<int, Boxes...>) {
    (substitute<Boxes>(target, source, masks), ...);
}

// The swap-move mask for rows `Shift` apart: the low `Shift` bits of every 2 * Shift.
constexpr std::uint64_t swapMask(int shift) {
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if ((bit & shift) == 0) {
            mask |= std::uint64_t{1} << bit;
        }
    }
    return mask;
}

// Swap-move between rows `high` and `low` of every lane's 64x64 bit matrix.
template <int Shift>
inline void swapRows(Lanes& high, Lanes& low) {
    const __m256i delta =
        _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(high.bits, Shift), low.bits),
                         _mm256_set1_epi64x(static_cast<long long>(swapMask(Shift))));
    low.bits = _mm256_xor_si256(low.bits, delta);
    high.bits = _mm256_xor_si256(high.bits, _mm256_slli_epi64(delta, Shift));
}

// Three levels of the transposition on eight rows `stride` apart, held in registers: rows 4, 2
// and 1 places apart in the group are First, First / 2 and First / 4 apart in the matrix.
template <int First>
inline void transposeEight(Lanes* rows, int base, int stride) {
    Lanes group[8];
    for (int index = 0; index < 8; ++index) {
        group[index] = rows[base + index * stride];
    }
    for (int index : {0, 1, 2, 3}) {
        swapRows<First>(group[index], group[index + 4]);
    }
    for (int index : {0, 1, 4, 5}) {
        swapRows<First / 2>(group[index], group[index + 2]);
    }
    for (int index : {0, 2, 4, 6}) {
        swapRows<First / 4>(group[index], group[index + 1]);
    }
    for (int index = 0; index < 8; ++index) {
        rows[base + index * stride] = group[index];
    }
}

// Transposes the four 64x64 bit matrices held one per 64-bit lane: row r's bit c trades places
// with row c's bit r. Each level swaps one bit of the row number with the same bit of the
// column number, so the levels commute: the three long ones, then the three short ones, each
// set in two passes over memory instead of six. Its own inverse.
inline void transpose(Lanes* rows) {
    for (int base = 0; base < 8; ++base) {
        transposeEight<32>(rows, base, 8);
    }
    for (int base = 0; base < Slices; base += 8) {
        transposeEight<4>(rows, base, 1);
    }
}

}  // namespace

void cryptBatchAvx2(const KeyMasks& masks, std::uint64_t* blocks) {
    // Row i holds blocks 4i to 4i+3, one per lane; after the transposition row s holds bit s
    // of 64 blocks in each lane.
    alignas(32) Lanes rows[Slices];
    for (int row = 0; row < Slices; ++row) {
        rows[row].bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 4 * row));
    }
    transpose(rows);
    alignas(32) Lanes left[HalfBits];
    alignas(32) Lanes right[HalfBits];
    for (int bit = 0; bit < HalfBits; ++bit) {
        left[bit] = rows[PermutedSlice[bit]];
        right[bit] = rows[PermutedSlice[HalfBits + bit]];
    }
    constexpr auto Boxes = std::make_integer_sequence<int, 8>{};
    for (int pair = 0; pair < SubkeyCount; pair += 2) {
        round(left, right, masks[pair].data(), Boxes);
        round(right, left, masks[pair + 1].data(), Boxes);
    }
    // The preoutput is R16 L16.
    for (int bit = 0; bit < HalfBits; ++bit) {
        rows[PermutedSlice[bit]] = right[bit];
        rows[PermutedSlice[HalfBits + bit]] = left[bit];
    }
    transpose(rows);
    for (int row = 0; row < Slices; ++row) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blocks + 4 * row), rows[row].bits);
    }
    wipeScratch(rows, sizeof rows);
    wipeScratch(left, sizeof left);
    wipeScratch(right, sizeof right);
}

}  // namespace morvane::bitslice

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // no x86: the kernel is never chosen

namespace morvane::bitslice {
void cryptBatchAvx2(const KeyMasks&, std::uint64_t*) {}
}  // namespace morvane::bitslice

#endif
