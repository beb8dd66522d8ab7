// The input decodes into one cipher's settings (any mode, feedback width, buffer size, parity
// flag, key and vector text or none) and calls (encrypt or decrypt any number of bytes, in place
// or apart, restart the chain). They run twice: on the Tarnwell control through the host
// stand-in, MVENCRYPTBUFFER and MVDECRYPTBUFFER record by record as a program calls them, and
// on libmorvane, which runs the engine directly. Every status and every byte must be the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvane/cipher.h"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/loaded_library.hpp"
#include "tests/support/control_program.hpp"

namespace morvane::fuzz {
namespace {

using test_support::ControlProgram;
using test_support::Direction;

constexpr std::size_t MostData = 3000;
constexpr std::size_t MostText = 24;
constexpr int MostSteps = 24;

std::optional<std::string> maybeText(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        return std::nullopt;
    }
    // Mostly hexadecimal digits, so that texts get past the parser often enough.
    std::string text;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, MostText);
    static constexpr char Digits[] = "0123456789abcdefABCDEF";
    for (std::size_t index = 0; index < length; ++index) {
        text.push_back(input.ConsumeIntegralInRange(0, 7) != 0
                           ? Digits[input.ConsumeIntegralInRange<std::size_t>(0, sizeof Digits - 2)]
                           : input.ConsumeIntegral<char>());
    }
    return text;
}

const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

int pickWidth(FuzzedDataProvider& input, int mode) {
    static constexpr std::array Widths{8, 16, 24, 32, 40, 48, 56, 64, 0, 12, -8, 65, 70000};
    if (input.ConsumeIntegralInRange(0, 7) != 0) {
        // Mostly a width the mode takes.
        return mv_is_feedback_mode(mode) != 0 ? 8 * input.ConsumeIntegralInRange(1, 8) : 64;
    }
    return Widths[input.ConsumeIntegralInRange<std::size_t>(0, Widths.size() - 1)];
}

int pickBufferSize(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return input.ConsumeIntegralInRange(-40000, 40000);
        case 1:
            return 0;
        case 2:
            return input.ConsumeIntegralInRange(1, MV_BUFFER_SIZE_MAX);
        default:
            return input.ConsumeIntegralInRange(1, 300);
    }
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane::fuzz;
    library();  // held for the whole run, so that the programs need not load it each time
    FuzzedDataProvider input(data, size);
    const int mode = input.ConsumeIntegralInRange(-1, 4);
    const int bits = pickWidth(input, mode);
    const int bufferSize = pickBufferSize(input);
    const int parity =
        input.ConsumeIntegralInRange(0, 7) == 0 ? input.ConsumeIntegralInRange(-1, 2) : 0;
    const auto key = maybeText(input);
    const auto vector = maybeText(input);

    std::unique_ptr<ControlProgram> control;
    const int controlOpened = ControlProgram::open(libraryPath(), mode, bits, bufferSize, parity,
                                                   textOrNull(key), textOrNull(vector), control);
    mv_cipher* cipher = nullptr;
    const int opened = mv_cipher_open(&cipher, mode, bits, bufferSize, parity, textOrNull(key),
                                      textOrNull(vector));
    require(opened == controlOpened, "the open gives the control's code");
    require((opened == MV_OK) == (cipher != nullptr), "a cipher exactly when the open succeeds");
    if (opened != MV_OK) {
        return 0;
    }
    for (int step = 0; step < MostSteps && input.remaining_bytes() > 0; ++step) {
        const int kind = input.ConsumeIntegralInRange(0, 5);
        if (kind == 0) {
            require(mv_cipher_reset(cipher) == control->reset(),
                    "the reset gives the control's code");
            continue;
        }
        const bool encrypt = kind % 2 == 1;
        const bool inPlace = input.ConsumeBool();
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, MostData);
        std::vector<std::uint8_t> in = input.ConsumeBytes<std::uint8_t>(length);
        in.resize(length, 0x5C);
        std::vector<std::uint8_t> expected = inPlace ? in : std::vector<std::uint8_t>(length, 0xA5);
        std::vector<std::uint8_t> actual = expected;
        const int controlCode =
            control->transform(encrypt ? Direction::Encrypt : Direction::Decrypt, expected.data(),
                               inPlace ? expected.data() : in.data(), length);
        const auto call = encrypt ? mv_cipher_encrypt : mv_cipher_decrypt;
        const int code = call(cipher, actual.data(), inPlace ? actual.data() : in.data(), length);
        require(code == controlCode, "the transform gives the control's code");
        require(actual == expected, "the transform gives the control's bytes");
    }
    mv_cipher_close(cipher);
    require(mv_cipher_reset(cipher) == ERR_BAD_HANDLE, "a closed cipher is a bad handle");
    mv_cipher_close(cipher);
    return 0;
}
