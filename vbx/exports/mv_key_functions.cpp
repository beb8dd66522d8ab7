// The exported key functions: weak-key tests and odd parity on key text, as a basic string or as
// zero-terminated text. They need no instance and post nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "instances/key_text.hpp"
#include "morvane/mv_functions.h"
#include "record/cipher_context.hpp"
#include "record/status_codes.hpp"
#include "secret/secret.hpp"
#include "standin/vbapi.hpp"

namespace morvane {

namespace {

// 1 for a weak or semi-weak key, else 0. Text that does not parse leaves the all-zero key,
// which is not weak.
std::int16_t isWeakKeyText(const char* text) {
    Secret<Block> keyHeld;
    Block& key = keyHeld.value;
    parseKeyText(text, key);
    return isWeakKey(key) ? 1 : 0;
}

// The text's key with odd parity, formatted into `formatted`. 0, or the parser's 108 / 109
// with `formatted` untouched.
std::int16_t formatWithOddParity(const char* text, std::span<char, KeyTextBytes> formatted) {
    Secret<Block> keyHeld;
    Block& key = keyHeld.value;
    const std::int16_t status = parseKeyText(text, key);
    if (status == StatusOk) {
        setOddParity(key);
        formatKeyText(key, formatted);
    }
    return status;
}

}  // namespace

}  // namespace morvane

// A basic string is read as zero-terminated text; the host's length is not consulted, so a zero
// byte among the first 16 makes the text too short. A null handle reads as the empty string.
extern "C" std::int16_t MVWEAKKEYSTR(HLSTR keyText) noexcept {
    return morvane::isWeakKeyText(VBDerefHlstr(keyText));
}

extern "C" std::int16_t MVWEAKKEYCH(char* keyText) noexcept {
    return morvane::isWeakKeyText(keyText);
}

extern "C" std::int16_t MVSETKEYSTRPARITY(HLSTR keyText) noexcept {
    using namespace morvane;
    Secret<std::array<char, KeyTextBytes>> formattedHeld;
    auto& formatted = formattedHeld.value;
    const std::int16_t status = formatWithOddParity(VBDerefHlstr(keyText), formatted);
    if (status == StatusOk) {
        // Exactly the 16 digits: whatever followed them in the string is dropped.
        VBSetHlstr(&keyText, formatted.data(), static_cast<WORD>(KeyTextDigits));
    }
    return status;
}

// The text held at least 16 characters and its terminator when it parsed, so the 16 digits and
// the zero byte lie within it; the bytes after them are left alone. A null text is too short
// and is never written.
extern "C" std::int16_t MVSETKEYCHPARITY(char* keyText) noexcept {
    using namespace morvane;
    Secret<std::array<char, KeyTextBytes>> formattedHeld;
    auto& formatted = formattedHeld.value;
    const std::int16_t status = formatWithOddParity(keyText, formatted);
    if (status == StatusOk) {
        std::copy(formatted.begin(), formatted.end(), keyText);
    }
    return status;
}
