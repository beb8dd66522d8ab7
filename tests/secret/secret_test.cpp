// Secret<Value> leaves zeros behind when it goes, whatever it held; key text lives in pages of
// its own, guarded while they hold it and wiped before they are let go; moving hands the
// storage over and replacing wipes what was there.
#include "secret/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace morvane {
namespace {

TEST(Secret, AFixedValueHoldsZerosOnceItIsGone) {
    using Key = Secret<std::array<std::uint8_t, 8>>;
    alignas(Key) unsigned char storage[sizeof(Key)] = {};
    auto* key = new (storage) Key;
    key->value.fill(0xA5);
    std::destroy_at(key);
    // Read as the bytes of memory no object holds any longer, as a later reader would.
    const volatile unsigned char* left = storage;
    for (std::size_t index = 0; index < sizeof(storage); ++index) {
        EXPECT_EQ(left[index], 0) << "byte " << index;
    }
}

TEST(Secret, AStringIsWipedPastItsSizeToItsCapacity) {
    std::string text(100, 'k');
    text.resize(3);  // a shorter value leaves the longer one in the same storage
    wipeHeld(text);
    EXPECT_TRUE(std::all_of(text.data(), text.data() + text.capacity(),
                            [](char letter) { return letter == '\0'; }));
}

// Records what the page guard is asked, and what the pages held when they were let go.
struct GuardRecord {
    std::vector<std::pair<void*, std::size_t>> guarded;
    std::vector<bool> zerosWhenReleased;
};
GuardRecord record;

// The page size is the guard's: one fixture per size a system may give.
class SecretPages : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        record = {};
        secretPageGuard() = {[](void* pages, std::size_t bytes) noexcept {
                                 record.guarded.emplace_back(pages, bytes);
                             },
                             [](void* pages, std::size_t bytes) noexcept {
                                 const auto* begin = static_cast<const unsigned char*>(pages);
                                 record.zerosWhenReleased.push_back(std::all_of(
                                     begin, begin + bytes, [](unsigned char b) { return b == 0; }));
                             },
                             GetParam()};
    }
    void TearDown() override { secretPageGuard() = {}; }
};

TEST_P(SecretPages, TextLivesInWholePagesGuardedWhileHeldAndWipedBeforeTheyGo) {
    const std::size_t page = GetParam();
    {
        const SecretText text("5a1fc24e9d03b786", 17);
        EXPECT_EQ(text.view(), "5a1fc24e9d03b786");
        EXPECT_EQ(text.c_str()[16], '\0');
        ASSERT_EQ(record.guarded.size(), 1u);
        EXPECT_EQ(record.guarded[0].first, static_cast<const void*>(text.c_str()));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.guarded[0].first) % page, 0u);
        EXPECT_EQ(record.guarded[0].second, page);
        EXPECT_TRUE(record.zerosWhenReleased.empty());
    }
    EXPECT_EQ(record.zerosWhenReleased, std::vector<bool>{true});
    // One byte past a page takes a second whole page.
    const SecretText longer("0f1e2d3c4b5a6978", page + 1);
    ASSERT_EQ(record.guarded.size(), 2u);
    EXPECT_EQ(record.guarded[1].second, 2 * page);
}

TEST_P(SecretPages, MovingHandsTheStorageOverAndReplacingWipesWhatWasThere) {
    SecretText first("0f1e2d3c4b5a6978");
    const char* storage = first.c_str();
    SecretText second(std::move(first));
    EXPECT_EQ(second.c_str(), storage) << "the storage moves, nothing is copied";
    EXPECT_EQ(first.view(), "");
    EXPECT_EQ(record.guarded.size(), 1u);
    second = SecretText("1111111111111111");
    EXPECT_EQ(second.view(), "1111111111111111");
    EXPECT_EQ(record.zerosWhenReleased, std::vector<bool>{true}) << "the old text wiped first";
}

INSTANTIATE_TEST_SUITE_P(PageSizes, SecretPages, ::testing::Values(4096, 16384, 65536));

}  // namespace
}  // namespace morvane
