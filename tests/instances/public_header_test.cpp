// What programs read in the public headers is what the library does: the status names and
// meanings, the feedback-width and feedback-mode rules, the mode values and the text sizes.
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

TEST(PublicHeader, FeedbackRulesAreTheEngines) {
    for (int value = std::numeric_limits<std::int16_t>::min();
         value <= std::numeric_limits<std::int16_t>::max(); ++value) {
        const auto narrow = static_cast<std::int16_t>(value);
        ASSERT_EQ(isFeedbackWidth(narrow), mv_is_feedback_width(value) != 0) << value;
        ASSERT_EQ(isFeedbackMode(narrow), mv_is_feedback_mode(value) != 0) << value;
    }
}

}  // namespace
}  // namespace morvane
