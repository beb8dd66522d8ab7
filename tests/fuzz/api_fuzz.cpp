// The input decodes into what a program does with the C interface: open ciphers with any mode,
// feedback width, buffer size, parity flag and key and vector text (or none), encrypt and
// decrypt any number of bytes in place, apart or with null buffers, restart chains, close, and
// call the key text functions with any text.
//
// Every result is one the header documents for that call; a failed open leaves no cipher; a
// cipher that opened gives its data back when the same calls decrypt what it encrypted from a
// restarted chain. At the end, with everything closed, no global block or host string is left.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "morvane/cipher.h"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/loaded_library.hpp"

namespace morvane::fuzz {
namespace {

constexpr std::size_t MostCiphers = 22;  // more than the control's 20 instances
constexpr std::size_t MostData = 3000;
constexpr std::size_t MostText = 24;
constexpr int MostSteps = 64;

bool oneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<std::string> maybeText(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        return std::nullopt;
    }
    // Mostly hexadecimal digits, so that texts get past the parser often enough.
    std::string text;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, MostText);
    static constexpr char Digits[] = "0123456789abcdefABCDEF";
    for (std::size_t index = 0; index < length; ++index) {
        text.push_back(input.ConsumeBool()
                           ? Digits[input.ConsumeIntegralInRange<std::size_t>(0, sizeof Digits - 2)]
                           : input.ConsumeIntegral<char>());
    }
    return text;
}

const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

int pickWidth(FuzzedDataProvider& input) {
    static constexpr std::array Widths{8, 16, 24, 32, 40, 48, 56, 64, 0, 12, -8, 65, 70000};
    return Widths[input.ConsumeIntegralInRange<std::size_t>(0, Widths.size() - 1)];
}

int pickBufferSize(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return input.ConsumeIntegralInRange(-40000, 40000);
        case 1:
            return 0;
        default:
            return input.ConsumeIntegralInRange(1, 300);
    }
}

void openCipher(FuzzedDataProvider& input, std::vector<mv_cipher*>& ciphers) {
    const int mode = input.ConsumeIntegralInRange(-1, 4);
    const int bits = pickWidth(input);
    const int bufferSize = pickBufferSize(input);
    const int parity = input.ConsumeIntegralInRange(-1, 2);
    const auto key = maybeText(input);
    const auto vector = maybeText(input);
    mv_cipher* cipher = nullptr;
    const int code = mv_cipher_open(&cipher, mode, bits, bufferSize, parity, textOrNull(key),
                                    textOrNull(vector));
    require(
        oneOf(code, {MV_OK, ERR_BAD_MODE, ERR_BAD_BLOCK_SIZE, ERR_NO_BUFFER, ERR_NO_MEMORY,
                     ERR_BAD_PARITY_FLAG, ERR_NO_KEY, ERR_KEY_TOO_SHORT, ERR_KEY_NOT_HEX,
                     ERR_KEY_PARITY, ERR_NO_IV, ERR_IV_TOO_SHORT, MV_ERR_IV_NOT_HEX, ERR_NO_SLOT}),
        "open gives a documented code");
    require((code == MV_OK) == (cipher != nullptr), "open gives a cipher exactly on success");
    require(code != ERR_NO_SLOT || ciphers.size() >= 20, "a slot is free below 20 ciphers");
    if (cipher != nullptr) {
        ciphers.push_back(cipher);
    }
}

// Encrypts from a restarted chain, restarts again and decrypts, with the same split into calls.
void roundTrip(FuzzedDataProvider& input, mv_cipher* cipher) {
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, MostData);
    const std::vector<std::uint8_t> plain = input.ConsumeBytes<std::uint8_t>(size);
    const std::size_t split = input.ConsumeIntegralInRange<std::size_t>(0, plain.size());
    const bool inPlace = input.ConsumeBool();
    std::vector<std::uint8_t> data = plain;
    std::vector<std::uint8_t> out(plain.size());
    for (const bool encrypting : {true, false}) {
        require(mv_cipher_reset(cipher) == MV_OK, "reset succeeds");
        std::uint8_t* target = inPlace ? data.data() : out.data();
        for (const auto& [from, length] :
             {std::pair{std::size_t{0}, split}, std::pair{split, data.size() - split}}) {
            const int code =
                encrypting ? mv_cipher_encrypt(cipher, target + from, data.data() + from, length)
                           : mv_cipher_decrypt(cipher, target + from, data.data() + from, length);
            require(code == MV_OK, "a transform of an open cipher succeeds");
        }
        if (!inPlace) {
            data.swap(out);
        }
    }
    require(data == plain, "decrypting what was encrypted gives it back");
}

void missingBuffers(FuzzedDataProvider& input, mv_cipher* cipher) {
    std::array<std::uint8_t, MV_BLOCK_BYTES> bytes{};
    const std::size_t size = input.ConsumeIntegralInRange<std::size_t>(1, bytes.size());
    std::uint8_t* some = bytes.data();
    require(mv_cipher_encrypt(cipher, some, nullptr, size) == ERR_NO_SOURCE, "null source");
    require(mv_cipher_decrypt(cipher, nullptr, some, size) == ERR_NO_DEST, "null destination");
    require(mv_cipher_encrypt(nullptr, some, some, size) == ERR_BAD_HANDLE, "null cipher");
}

void keyFunctions(FuzzedDataProvider& input) {
    const auto text = maybeText(input);
    const int weak = mv_key_is_weak(textOrNull(text));
    char out[MV_KEY_TEXT_SIZE] = {};
    const int code = mv_key_set_parity(out, textOrNull(text));
    require(oneOf(code, {MV_OK, ERR_NO_SOURCE, ERR_KEY_TOO_SHORT, ERR_KEY_NOT_HEX}),
            "parity gives a documented code");
    // Key text gets 0 or 1; anything else the status that says why it is not key text.
    require(code == MV_OK ? weak == 0 || weak == 1 : weak == code,
            "weak-key test answers 0 or 1 for key text, else the text's status");
    require(code != MV_OK || std::string(out).size() == MV_KEY_TEXT_LENGTH,
            "parity writes 16 digits");
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane::fuzz;
    // Held for the whole run: the interface loads the same file, and unloading it between
    // inputs would take its coverage counters away from under libFuzzer.
    library();
    FuzzedDataProvider input(data, size);
    const std::size_t blocksBefore = standin::liveGlobalBlocks();
    const std::size_t stringsBefore = standin::liveHostStrings();
    std::vector<mv_cipher*> ciphers;
    for (int step = 0; step < MostSteps && input.remaining_bytes() > 0; ++step) {
        const int action = input.ConsumeIntegralInRange(0, 5);
        if (action == 0 || ciphers.empty()) {
            if (ciphers.size() < MostCiphers) {
                openCipher(input, ciphers);
            }
            continue;
        }
        const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, ciphers.size() - 1);
        switch (action) {
            case 1:
                roundTrip(input, ciphers[which]);
                break;
            case 2:
                missingBuffers(input, ciphers[which]);
                break;
            case 3:
                keyFunctions(input);
                break;
            default:
                mv_cipher_close(ciphers[which]);
                ciphers.erase(ciphers.begin() + static_cast<std::ptrdiff_t>(which));
                break;
        }
    }
    for (mv_cipher* cipher : ciphers) {
        mv_cipher_close(cipher);
    }
    require(standin::liveGlobalBlocks() == blocksBefore, "closing every cipher frees every block");
    require(standin::liveHostStrings() == stringsBefore, "closing every cipher frees its strings");
    return 0;
}
