// The narrow CFB and OFB register shift taken straight into expanded form, so that the next
// unit's rounds need not wait for the halves to be contracted, shifted and expanded again.
//
// In the IP domain each half of the next register is (half >> k) & kept, known a unit ahead,
// OR'd with the entering bits (bits & entering) << (8 - k) of the last preoutput half (see
// ip_domain_feedback.hpp). E is linear and the two parts share no bit, so E of the next half is
// E(kept part) ^ E(entering part), and E(entering part) is a fixed bit move of the preoutput
// half's expanded form: a few shifts and masks, one per distance a bit travels. The moves are
// derived here from expand() at compile time and proved in expanded_feedback_proofs.cpp.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "engine/expanded_form.hpp"
#include "engine/ip_domain_feedback.hpp"

namespace morvane::expanded {

struct BitMove {
    int distance;  // positive: towards the top
    std::uint64_t mask;
};

constexpr int MaxMoves = 16;

struct FeedbackMoves {
    std::array<BitMove, MaxMoves> moves{};
    int count = 0;
};

// The expanded-form positions of half bit `bit` (one or two: E copies some bits).
constexpr std::uint64_t positionsOf(int bit) {
    return expand(std::uint32_t{1} << bit);
}

constexpr FeedbackMoves feedbackMoves(int unitBytes) {
    FeedbackMoves plan;
    for (int bit = 0; bit < 32; ++bit) {
        if (bit % 8 >= unitBytes) {
            continue;  // not an entering bit
        }
        const std::uint64_t sources = positionsOf(bit);
        for (std::uint64_t targets = positionsOf(bit + 8 - unitBytes); targets != 0;
             targets &= targets - 1) {
            const int target = std::countr_zero(targets);
            // Read the copy nearest the target.
            int best = -1;
            for (std::uint64_t left = sources; left != 0; left &= left - 1) {
                const int source = std::countr_zero(left);
                if (best < 0 ||
                    (target - source) * (target - source) < (target - best) * (target - best)) {
                    best = source;
                }
            }
            const int distance = target - best;
            int index = 0;
            while (index < plan.count && plan.moves[index].distance != distance) {
                ++index;
            }
            if (index == plan.count) {
                plan.moves[plan.count++] = {distance, 0};
            }
            plan.moves[index].mask |= std::uint64_t{1} << target;
        }
    }
    return plan;
}

template <int UnitBytes>
inline constexpr FeedbackMoves FeedbackPlan = feedbackMoves(UnitBytes);

// E(((half & entering) << (8 - k))) from E(half), with k = UnitBytes.
template <int UnitBytes>
constexpr std::uint64_t moveEntering(std::uint64_t word) {
    constexpr const FeedbackMoves& Plan = FeedbackPlan<UnitBytes>;
    std::uint64_t moved = 0;
    for (int index = 0; index < Plan.count; ++index) {
        const BitMove& move = Plan.moves[index];
        const std::uint64_t shifted =
            move.distance >= 0 ? word << move.distance : word >> -move.distance;
        moved |= shifted & move.mask;
    }
    return moved;
}

}  // namespace morvane::expanded
