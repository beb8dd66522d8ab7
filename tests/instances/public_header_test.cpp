// What programs read in the public headers is what the library does: the status names and
// meanings, the mode, feedback-mode and feedback-width rules and the text sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/modes.hpp"
#include "instances/cipher_slots.hpp"
#include "instances/key_text.hpp"
#include "morvane/mv_functions.h"
#include "record/status_codes.hpp"

namespace morvane {
namespace {

static_assert(KeyTextDigits == MV_KEY_TEXT_LENGTH && KeyTextBytes == MV_KEY_TEXT_ROOM);
static_assert(sizeof(Block) == MV_BLOCK_BYTES);
static_assert(NoHandle == MV_NO_HANDLE);

TEST(PublicHeader, StatusNamesAndMeaningsAreTheLibrarys) {
    for (int code = std::numeric_limits<std::int16_t>::min();
         code <= std::numeric_limits<std::int16_t>::max(); ++code) {
        const auto status = static_cast<std::int16_t>(code);
        ASSERT_EQ(statusName(status), std::string_view(mv_status_name(code))) << code;
        ASSERT_EQ(statusMeaning(status), std::string_view(mv_status_meaning(code))) << code;
    }
}

// The engine, the settings, the tool and the C interface all ask these three: the values here
// are what each of them refuses.
TEST(PublicHeader, ModeAndFeedbackRules) {
    struct Case {
        int value;
        bool mode;
        bool feedbackMode;
        bool feedbackWidth;
    };
    constexpr Case Cases[] = {
        {-8, false, false, false}, {-1, false, false, false}, {0, true, false, false},
        {1, true, false, false},   {2, true, true, false},    {3, true, true, false},
        {4, false, false, false},  {7, false, false, false},  {8, false, false, true},
        {12, false, false, false}, {16, false, false, true},  {56, false, false, true},
        {64, false, false, true},  {65, false, false, false}, {72, false, false, false},
    };
    for (const Case& rule : Cases) {
        EXPECT_EQ(mv_is_mode(rule.value) != 0, rule.mode) << rule.value;
        EXPECT_EQ(mv_is_feedback_mode(rule.value) != 0, rule.feedbackMode) << rule.value;
        EXPECT_EQ(mv_is_feedback_width(rule.value) != 0, rule.feedbackWidth) << rule.value;
        EXPECT_EQ(isFeedbackWidth(static_cast<std::int16_t>(rule.value)), rule.feedbackWidth);
    }
}

}  // namespace
}  // namespace morvane
