// Compile-time proof that the bit moves of expanded_feedback.hpp are E of the entering bits,
// for every narrow width. Linear, so single bits of the half cover every input.
#include <cstdint>
#include <utility>

#include "engine/expanded_feedback.hpp"

namespace morvane::expanded {
namespace {

template <int UnitBytes>
constexpr bool movesMatchForWidth() {
    const std::uint32_t entering = ((1u << UnitBytes) - 1) * 0x01010101u;
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t half = std::uint32_t{1} << bit;
        if (moveEntering<UnitBytes>(expand(half)) != expand((half & entering) << (8 - UnitBytes))) {
            return false;
        }
    }
    return true;
}

template <int... Widths>
constexpr bool movesMatch(std::integer_sequence<int, Widths...>) {
    return (movesMatchForWidth<Widths + 1>() && ...);
}

static_assert(movesMatch(std::make_integer_sequence<int, 7>{}),
              "a feedback move differs from E of the shifted bits");

}  // namespace
}  // namespace morvane::expanded
