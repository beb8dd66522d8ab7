// The loader maps the library, runs its start-up once and hands out only the module's exports.
#include "standin/loader.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Loader, LoadsTheLibraryOnceAndCountsItsUsers) {
    const HINSTANCE first = LoadLibrary(MORVANE_LIBRARY_PATH);
    ASSERT_GE(first, 32);
    EXPECT_EQ(LoadLibrary(MORVANE_LIBRARY_PATH), first);
    ASSERT_NE(GetModuleHeader(first), nullptr);
    EXPECT_STREQ(GetModuleHeader(first)->moduleName, "MORVANE");
    FreeLibrary(first);
    EXPECT_NE(GetModuleHeader(first), nullptr);
    FreeLibrary(first);
    EXPECT_EQ(GetModuleHeader(first), nullptr);
}

TEST(Loader, RefusesWhatIsNotAModule) {
    EXPECT_LT(LoadLibrary("/nonexistent/morvane.vbx"), 32);
    EXPECT_LT(LoadLibrary(nullptr), 32);
}

TEST(Loader, GivesOnlyTheModulesOwnSymbols) {
    const HINSTANCE instance = LoadLibrary(MORVANE_LIBRARY_PATH);
    ASSERT_GE(instance, 32);
    // The library imports GlobalAlloc; the loader must not hand out what the module imports.
    EXPECT_EQ(GetProcAddress(instance, "GlobalAlloc"), nullptr);
    EXPECT_EQ(GetProcAddress(instance, "malloc"), nullptr);
    EXPECT_EQ(GetProcAddress(instance, nullptr), nullptr);
    FreeLibrary(instance);
}

}  // namespace
