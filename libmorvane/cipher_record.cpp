/*
 * Turns settings and key and vector text into a ready cipher record, then runs buffers through it.
 * Opening checks the raw arguments, then the width against the mode, fills a fresh context, parses
 * the key and builds its schedule, and last reads the vector; a refusal at any step returns before
 * the caller's pointer is assigned. Transforms and resets then work on that one context, and the
 * key's masks are added to the record when first needed.
 */
#include "libmorvane/cipher_record.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/block_batches.hpp"
#include "engine/des_block.hpp"
#include "engine/record_rule.hpp"
#include "instances/key_text.hpp"
#include "record/status_codes.hpp"

namespace morvane::api {
namespace {

constexpr std::int16_t OutsideTheSlots = -1;

bool fitsShort(int value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

// What a program could not get past its host, or what the control would only find at the first
// transform: refused before any property is set.
int checkBeforeSetting(const CipherSettings& settings, const char* keyText, const char* ivText) {
    if (mv_is_mode(settings.mode) == 0) {
        return ERR_BAD_MODE;
    }
    // A width that does not fit 16 bits is refused here, ahead of the key; one that fits but does
    // not suit the mode waits for widthAccepted. In CBC without a key, 70000 gives
    // ERR_BAD_BLOCK_SIZE and 63 gives ERR_NO_KEY.
    if (!fitsShort(settings.feedbackBits)) {
        return ERR_BAD_BLOCK_SIZE;
    }
    if (settings.bufferSize == 0) {
        return ERR_NO_BUFFER;
    }
    if (settings.bufferSize < 0 || settings.bufferSize > MV_BUFFER_SIZE_MAX) {
        // The control's own answer to a size it cannot allocate.
        return ERR_NO_MEMORY;
    }
    if (settings.parityCheck != 0 && settings.parityCheck != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    if (keyText == nullptr) {
        return ERR_NO_KEY;
    }
    if (ivText == nullptr && settings.mode != MV_MODE_ECB) {
        return ERR_NO_IV;
    }
    return MV_OK;
}

}  // namespace

bool CipherSettings::widthAccepted() const {
    return mv_is_feedback_mode(mode) != 0 ? mv_is_feedback_width(feedbackBits) != 0
                                          : feedbackBits == BlockBits;
}

std::size_t CipherSettings::unit() const {
    // The division drops remainders, so the width must have been accepted first: 4 bits would give
    // a unit of 0, by which the batches divide.
    return mv_is_feedback_mode(mode) != 0 ? static_cast<std::size_t>(feedbackBits) / CHAR_BIT
                                          : MV_BLOCK_BYTES;
}

int parseText(const char* text, Block& out, TextRule rule) {
    // Null goes to parseKeyText under either rule, since a string_view cannot be built from it.
    if (rule == TextRule::FirstDigits || text == nullptr) {
        return parseKeyText(text, out);
    }
    out.fill(0);
    constexpr std::string_view Blanks = " \t\r\n\v\f";
    std::string_view digits(text);
    // For text of blanks alone the search gives npos, which min cuts to the size, leaving an empty
    // view. For two blanks, "AB" and two more blanks, 2 characters go from the front, then 4 - 2 =
    // 2 from the end.
    digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of(Blanks)));
    digits.remove_suffix(digits.size() -
                         std::min(digits.size(), digits.find_last_not_of(Blanks) + 1));
    const bool allHex = std::all_of(digits.begin(), digits.end(),
                                    [](char digit) { return hexDigitValue(digit) != 0xFF; });
    // Hex is judged before length, so "12G" is not hex rather than too short. Empty text passes
    // allHex and falls through to too short.
    if (!allHex || digits.size() > KeyTextDigits) {
        return ERR_KEY_NOT_HEX;
    }
    if (digits.size() < KeyTextDigits) {
        return ERR_KEY_TOO_SHORT;
    }
    // Trimmed blanks may still follow the digits in memory; parseKeyText stops after 16 characters
    // and does not reach them.
    return parseKeyText(digits.data(), out);
}

int parseVector(const char* text, Block& vector, TextRule rule) {
    const int parsed = parseText(text, vector, rule);
    if (parsed == ERR_KEY_TOO_SHORT) {
        return ERR_IV_TOO_SHORT;
    }
    // The control says ERR_KEY_NOT_HEX for either text; here it can only be the vector's.
    return parsed == ERR_KEY_NOT_HEX ? MV_ERR_IV_NOT_HEX : parsed;
}

bool refusedBeforeTheVector(const CipherSettings& settings, int code) {
    switch (code) {
        case ERR_BAD_MODE:
        case ERR_NO_BUFFER:
        case ERR_NO_MEMORY:
        case ERR_BAD_PARITY_FLAG:
        case ERR_NO_KEY:
            return true;
        // Two checks in open share this code. A width beyond 16 bits was refused before the vector
        // was looked at; one the mode does not take was refused after.
        case ERR_BAD_BLOCK_SIZE:
            return !fitsShort(settings.feedbackBits);
        default:
            return false;
    }
}

int CipherRecord::open(const CipherSettings& settings, const char* keyText, const char* ivText,
                       std::unique_ptr<CipherRecord>& opened, TextRule rule) {
    if (const int code = checkBeforeSetting(settings, keyText, ivText); code != MV_OK) {
        return code;
    }
    // DESMode, then BlockSize: ECB and CBC take 64 only.
    if (!settings.widthAccepted()) {
        return ERR_BAD_BLOCK_SIZE;
    }
    // The constructor is private, so make_unique cannot be used; the early returns below free the
    // record.
    std::unique_ptr<CipherRecord> record(new CipherRecord);
    CipherContext& context = record->context_.value;
    context.mode = static_cast<std::int16_t>(settings.mode);
    context.blockBits = static_cast<std::int16_t>(settings.feedbackBits);
    context.bufferSize = static_cast<std::int16_t>(settings.bufferSize);
    // Outside the slot table: the engine keeps no forms of this key for a slot.
    context.slot = OutsideTheSlots;
    // CipherKey, checked against ParityCheck.
    Secret<Block> key;
    if (const int parsed = parseText(keyText, key.value, rule); parsed != StatusOk) {
        return parsed;
    }
    if (settings.parityCheck == 1 && !hasOddParity(key.value)) {
        return ERR_KEY_PARITY;
    }
    context.key = key.value;
    buildKeySchedule(context, context.key);
    context.keySet = 1;
    // InitVector, also in ECB, which uses none: the control sets and so checks it.
    if (ivText != nullptr) {
        Block vector{};
        if (const int parsed = parseVector(ivText, vector, rule); parsed != MV_OK) {
            return parsed;
        }
        // Two copies: the chain is the working value, while iv stays as given so that reset can
        // restore it.
        context.iv = vector;
        context.chain = vector;
        context.ivSet = 1;
    }
    record->settings_ = settings;
    opened = std::move(record);
    return MV_OK;
}

CipherRecord::~CipherRecord() = default;

void CipherRecord::transform(Direction direction, std::uint8_t* out, const std::uint8_t* in,
                             std::size_t size) {
    CipherContext& context = context_.value;
    // Fewer bytes than the least batch the kernels take never reach them.
    if (!forms_ && size >= static_cast<std::size_t>(BlockBatches::SlicedFrom)) {
        forms_ = std::make_unique<Secret<KeyForms>>();
    }
    context.encrypting = direction == Direction::Encrypt ? 1 : 0;
    if (forms_) {
        const KeyFormsInUse use(forms_->value);
        transformRecords(context, in, out, size, static_cast<std::size_t>(settings_.bufferSize),
                         PartialUnit::Copy);
    } else {
        transformRecords(context, in, out, size, static_cast<std::size_t>(settings_.bufferSize),
                         PartialUnit::Copy);
    }
}

KeyForms& CipherRecord::keyForms() {
    if (!forms_) {
        forms_ = std::make_unique<Secret<KeyForms>>();
    }
    return forms_->value;
}

void CipherRecord::reset() {
    CipherContext& context = context_.value;
    // Without a vector, as ECB allows, there is nothing to restore and the chain is left alone.
    if (context.ivSet == 1) {
        context.chain = context.iv;
    }
}

}  // namespace morvane::api
