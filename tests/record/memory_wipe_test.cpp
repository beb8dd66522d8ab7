// A WipedArray leaves zeros behind when it goes, whatever it held, and passes wherever its
// std::array does.
#include "record/memory_wipe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <span>

namespace morvane {
namespace {

std::size_t sum(std::span<const std::uint8_t, 8> bytes) {
    std::size_t total = 0;
    for (const std::uint8_t byte : bytes) {
        total += byte;
    }
    return total;
}

TEST(WipedArray, ItsStorageHoldsZerosOnceItIsGone) {
    alignas(WipedBlock) unsigned char storage[sizeof(WipedBlock)] = {};
    auto* key = new (storage) WipedBlock{};
    key->fill(0xA5);
    EXPECT_EQ(sum(*key), 8u * 0xA5) << "passes as the array it is";
    std::destroy_at(key);
    // Read as the bytes of memory no object holds any longer, as a later reader would.
    const volatile unsigned char* left = storage;
    for (std::size_t index = 0; index < sizeof(storage); ++index) {
        EXPECT_EQ(left[index], 0) << "byte " << index;
    }
}

}  // namespace
}  // namespace morvane
