/*
 * Sizes, writes and checks block padding in which each pad byte holds the pad count.
 */
#include "libmorvane/padding.hpp"

#include <algorithm>

namespace morvane::api {

std::size_t paddingLength(std::size_t length) {
    // A length of 13 gives 8 - 5 = 3; 16 gives a whole block of 8.
    return PaddingBlock - length % PaddingBlock;
}

void writePadding(std::span<std::uint8_t> tail, std::size_t count) {
    std::fill_n(tail.begin(), count, static_cast<std::uint8_t>(count));
}

std::optional<std::size_t> paddingOf(std::span<const std::uint8_t, PaddingBlock> lastBlock) {
    const std::size_t count = lastBlock[PaddingBlock - 1];
    // Must precede the range below, which a count of 9 would start ahead of the block.
    if (count == 0 || count > PaddingBlock) {
        return std::nullopt;
    }
    const bool uniform =
        std::all_of(lastBlock.end() - static_cast<std::ptrdiff_t>(count), lastBlock.end(),
                    [count](std::uint8_t byte) { return byte == count; });
    if (!uniform) {
        return std::nullopt;
    }
    return count;
}

}  // namespace morvane::api
