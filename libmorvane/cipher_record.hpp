// One cipher of the C interface: a cipher record of its own, checked and set as the control
// checks and sets its properties, run by the engine and the control's record rule directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/key_forms.hpp"
#include "morvane/cipher.h"
#include "record/cipher_context.hpp"
#include "secret/secret.hpp"

namespace morvane::api {

enum class Direction : bool { Decrypt = false, Encrypt = true };

// How key and vector text is read: the control's rule (the first 16 characters, the rest
// ignored) for mv_cipher_*, or the tool's (exactly 16 digits, blanks around them aside) for the
// streams and the batches.
enum class TextRule : bool { FirstDigits, Exact };

// What mv_cipher_open takes, as one value. Checked once, by CipherRecord::open.
struct CipherSettings {
    int mode = MV_MODE_CBC;
    int feedbackBits = 64;
    int bufferSize = 0;
    int parityCheck = 0;

    // Whether feedbackBits is a width the mode takes.
    bool widthAccepted() const;
    // Bytes the mode transforms at a time: 8 in ECB and CBC, feedbackBits / 8 in CFB and OFB.
    // Only for a width the mode takes.
    std::size_t unit() const;
};

class CipherRecord {
  public:
    // Checks the settings and the texts in the order the control meets them when a program sets
    // DESMode, BlockSize, BufferSize, ParityCheck, CipherKey and InitVector, and gives the code
    // of the first one refused (MV_ERR_IV_NOT_HEX for a vector that is not hex). The texts are
    // read by `rule` (parseText). `opened` stays empty on failure. Throws std::bad_alloc.
    static int open(const CipherSettings& settings, const char* keyText, const char* ivText,
                    std::unique_ptr<CipherRecord>& opened, TextRule rule = TextRule::FirstDigits);

    CipherRecord(const CipherRecord&) = delete;
    CipherRecord& operator=(const CipherRecord&) = delete;
    ~CipherRecord();

    // The records of settings.bufferSize bytes (cipher.h), `out` either `in` or apart. Throws
    // std::bad_alloc, before anything is transformed, when the key's masks find no memory.
    void transform(Direction direction, std::uint8_t* out, const std::uint8_t* in,
                   std::size_t size);
    // Restarts the chain from the vector given at open, as MVRESET.
    void reset();

    const CipherSettings& settings() const { return settings_; }
    // For the batches of records, which run the engine over the record's key themselves.
    CipherContext& context() { return context_.value; }
    // The key's masks, made now if they are not yet. Throws std::bad_alloc.
    KeyForms& keyForms();

  private:
    CipherRecord() = default;

    CipherSettings settings_;
    Secret<CipherContext> context_;
    // The bitsliced kernels' masks of the key, made by the first transform long enough to use
    // them.
    std::unique_ptr<Secret<KeyForms>> forms_;
};

// Parses key text as CipherKey does: 0, ERR_KEY_TOO_SHORT or ERR_KEY_NOT_HEX. By the control's
// rule only the first 16 characters are read. By the exact rule, as the tool takes text, the
// digits are 16 and only blanks surround them: text with any other character is not hex, and
// so is text of more than 16 digits; fewer digits are too short.
int parseText(const char* text, Block& out, TextRule rule);
// Parses vector text as InitVector does: 0, ERR_IV_TOO_SHORT or MV_ERR_IV_NOT_HEX.
int parseVector(const char* text, Block& vector, TextRule rule = TextRule::FirstDigits);

// Whether mv_cipher_open refuses `code` before it looks at whether a vector was given (the
// settings a program could not get past its host), rather than after (the texts' own checks).
bool refusedBeforeTheVector(const CipherSettings& settings, int code);

// Bytes that the range [start, start + size) can hold without running past the end of the
// address space.
inline bool rangeFits(const void* start, std::size_t size) {
    return size <= UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(start);
}

// Whether the bytes written and the bytes read share memory without starting at the same
// address: the engine reads each unit before it writes it only when the two are the same.
// Computed on differences, which cannot overflow.
inline bool partlyOverlap(const std::uint8_t* out, std::size_t outSize, const std::uint8_t* in,
                          std::size_t inSize) {
    if (out == in || outSize == 0 || inSize == 0) {
        return false;
    }
    const auto o = reinterpret_cast<std::uintptr_t>(out);
    const auto i = reinterpret_cast<std::uintptr_t>(in);
    return o < i ? i - o < outSize : o - i < inSize;
}

}  // namespace morvane::api
