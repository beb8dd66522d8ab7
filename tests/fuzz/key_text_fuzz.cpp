// Arbitrary bytes as key and vector text: into the parser and the key checks, into the four
// exported key functions and, through the host, into the CipherKey and InitVector properties of
// a control at run time. Every answer is checked against the tool's reading of hexadecimal text,
// which shares nothing with the library's.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hex_text.hpp"
#include "cli/tool_error.hpp"
#include "instances/key_text.hpp"
#include "record/status_codes.hpp"
#include "standin/hooks/kernel_control.hpp"
#include "standin/hooks/vb_program.hpp"
#include "standin/vb_program.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/loaded_library.hpp"

namespace morvane::fuzz {
namespace {

using Key = std::array<std::uint8_t, 8>;

// The weak and semi-weak keys as they are published, so that the library's table is checked
// against text it did not write.
constexpr std::array<std::string_view, 16> PublishedWeakKeys{
    "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
    "011f011f010e010e", "1f011f010e010e01", "01e001e001f101f1", "e001e001f101f101",
    "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
    "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
};

// What the tool's hexadecimal filters write, collected.
class CollectedBytes : public cli::ByteSink {
  public:
    // Appends rather than replaces, because one decoding may write several times, from put and
    // again from finish.
    void write(std::span<const std::uint8_t> bytes) override {
        collected.insert(collected.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> collected;
};

// What the text should parse to: the status, and the key on success.
struct Reading {
    // The defaults matter on failure too: each refusal below returns an empty key, and checkParser
    // holds the library's parser to the same all-zero result.
    std::int16_t status = StatusOk;
    Key key{};
};

// Key text is its first 16 bytes, each a digit. The tool's decoder also skips white space
// between bytes, which key text may not hold.
Reading readKeyText(std::string_view text) {
    // find answers npos when there is no zero byte, and min turns that into the full size. For the
    // bytes "0123", zero, "4567" the length is 4, whatever follows the zero.
    const std::size_t length = std::min(text.find('\0'), text.size());
    // Length is judged before content, so three letters that are no digits read as too short, not
    // as bad digits.
    if (length < 16) {
        return {ERR_KEY_TOO_SHORT, {}};
    }
    const std::span digits(reinterpret_cast<const std::uint8_t*>(text.data()), 16);
    // This test has to come before the decoder. Two spaces among the 16 characters would be
    // skipped there, leaving 14 digits and 7 bytes, and the size check below would abort on an
    // input that is merely refused.
    if (std::any_of(digits.begin(), digits.end(), cli::isTextSpace)) {
        return {ERR_KEY_NOT_HEX, {}};
    }
    cli::HexDecoder decoder;
    CollectedBytes bytes;
    try {
        decoder.put(digits, bytes);
        // finish stays inside the try, so a refusal from either call counts as text that is not
        // hexadecimal.
        decoder.finish(bytes);
    } catch (const cli::ToolError&) {
        return {ERR_KEY_NOT_HEX, {}};
    }
    // Guards the copy below: more than 8 bytes would run past the key, fewer would leave zeros in
    // it that nobody read.
    require(bytes.collected.size() == 8, "16 digits read as 8 bytes");
    Reading reading;
    std::copy(bytes.collected.begin(), bytes.collected.end(), reading.key.begin());
    return reading;
}

// Compares whole bytes, parity bits included: a key that differs from a row only in its lowest
// bits is not weak here, and the library has to agree.
bool isPublishedWeakKey(const Key& key) {
    for (std::string_view text : PublishedWeakKeys) {
        if (readKeyText(text).key == key) {
            return true;
        }
    }
    return false;
}

// Counts all eight bits of each byte, the parity bit among them: 0x01 has one bit set and passes,
// 0x03 has two and fails the key.
bool allBytesOdd(const Key& key) {
    for (std::uint8_t byte : key) {
        if (std::popcount(byte) % 2 == 0) {
            return false;
        }
    }
    return true;
}

// Works on its own copy and flips the lowest bit only where the count is even: 0x03 becomes 0x02,
// while 0x02 stays. A second pass therefore changes nothing.
Key withOddParity(Key key) {
    for (std::uint8_t& byte : key) {
        if (std::popcount(byte) % 2 == 0) {
            byte ^= 0x01;
        }
    }
    return key;
}

// Written by the tool's encoder, without the line feed that ends its text.
std::string lowerHex(const Key& key) {
    // finish is not called on this encoder: the result is what put alone writes, which must be the
    // 16 digits to match formatted text.
    cli::HexEncoder encoder;
    CollectedBytes text;
    encoder.put(key, text);
    return {text.collected.begin(), text.collected.end()};
}

// A copy of the input with its terminating zero and nothing readable after it, so that the
// address sanitizer catches any read past the end.
std::unique_ptr<char[]> terminatedCopy(std::string_view text) {
    // Zero bytes inside the input are copied as they are, so a function sees the shorter text
    // while the caller can still compare the bytes behind it. Empty input gives a block of one
    // byte, the terminator.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Needs 17 readable bytes. The digits are checked before the value, so a stray character and a
// wrong key are reported as different failures.
void checkFormatted(const char* text, const Key& key) {
    require(text[16] == '\0', "formatted text ends with a zero byte at position 16");
    for (int position = 0; position < 16; ++position) {
        const char character = text[position];
        require((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'),
                "formatted text is lower-case hexadecimal digits");
    }
    require(std::string_view(text, 16) == lowerHex(key), "formatted text spells the key");
}

void checkParser(std::string_view text, const Reading& expected) {
    const auto copy = terminatedCopy(text);
    Key parsed;
    // A filler that is not zero: a parser that fails without clearing its output would otherwise
    // pass the all-zero check below.
    parsed.fill(0xA5);
    require(parseKeyText(copy.get(), parsed) == expected.status, "parse status");
    require(parsed == expected.key, "parse result, all zero on failure");
    require(std::string_view(copy.get(), text.size()) == text, "parser leaves the text alone");

    // Any 8 bytes, not only those text can spell, through the key checks.
    Key raw{};
    // Input shorter than 8 bytes leaves zeros at the end: "abc" gives 61 62 63 and five zero
    // bytes.
    std::memcpy(raw.data(), text.data(), std::min(text.size(), raw.size()));
    // The loop also runs for refused text, where parsed is the cleared key, so the key checks see
    // two keys on each input.
    for (const Key& key : {parsed, raw}) {
        require(isWeakKey(key) == isPublishedWeakKey(key), "weak key is a table row");
        require(hasOddParity(key) == allBytesOdd(key), "odd parity test");
        Key once = key;
        setOddParity(once);
        require(once == withOddParity(key) && allBytesOdd(once), "parity setter");
        Key twice = once;
        setOddParity(twice);
        require(twice == once, "parity setter is idempotent");

        std::array<char, KeyTextBytes> formatted;
        // 'Z' is neither a digit nor a zero byte, so a position that formatKeyText skips fails
        // checkFormatted.
        formatted.fill('Z');
        formatKeyText(key, formatted);
        checkFormatted(formatted.data(), key);
        Key again{};
        require(parseKeyText(formatted.data(), again) == StatusOk && again == key,
                "formatted text parses back to the key");
    }
}

void checkTextFunctions(const Exports& exported, std::string_view text, const Reading& expected) {
    // Refused text has no status to return from the weak key functions; it must answer 0, the same
    // as a sound key that is not weak.
    const bool weak = expected.status == StatusOk && isPublishedWeakKey(expected.key);
    const auto weakCopy = terminatedCopy(text);
    require(exported.weakKeyText(weakCopy.get()) == (weak ? 1 : 0), "MVWEAKKEYCH");
    require(std::string_view(weakCopy.get(), text.size()) == text, "MVWEAKKEYCH leaves the text");

    // A fresh copy, since this function writes its result over the text it is given.
    const auto parityCopy = terminatedCopy(text);
    require(exported.setParityText(parityCopy.get()) == expected.status, "MVSETKEYCHPARITY status");
    if (expected.status != StatusOk) {
        require(std::string_view(parityCopy.get(), text.size()) == text,
                "MVSETKEYCHPARITY leaves text it refuses");
        return;
    }
    // The terminator is required at position 16 even in longer text: of 20 bytes, the first 16
    // become the digits, the 17th becomes zero and the last 3 stay.
    checkFormatted(parityCopy.get(), withOddParity(expected.key));
    // The size test comes first because substr(17) throws on a 16-byte text and size minus 17
    // would wrap around.
    require(text.size() <= 17 ||
                std::string_view(parityCopy.get() + 17, text.size() - 17) == text.substr(17),
            "MVSETKEYCHPARITY leaves the bytes after the 17th");
    const std::string once(parityCopy.get(), text.size());
    require(exported.setParityText(parityCopy.get()) == StatusOk &&
                std::string_view(parityCopy.get(), text.size()) == once,
            "MVSETKEYCHPARITY is idempotent");
}

void checkStringFunctions(const Exports& exported, std::string_view text, const Reading& expected) {
    const bool weak = expected.status == StatusOk && isPublishedWeakKey(expected.key);
    // The string carries the whole input, zero bytes included, yet is held to the same expected
    // reading: its 16 digits must come before the first zero byte.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    HLSTR string = standin::createBasicString(bytes);
    require(exported.weakKeyString(string) == (weak ? 1 : 0), "MVWEAKKEYSTR");
    require(standin::basicStringBytes(string) == bytes, "MVWEAKKEYSTR leaves the string");

    require(exported.setParityString(string) == expected.status, "MVSETKEYSTRPARITY status");
    if (expected.status != StatusOk) {
        require(standin::basicStringBytes(string) == bytes,
                "MVSETKEYSTRPARITY leaves a string it refuses");
    } else {
        const std::string parity = lowerHex(withOddParity(expected.key));
        // Unlike the text function, which keeps the tail, this one must shorten the string: 20
        // bytes go in and exactly 16 come out.
        require(standin::basicStringBytes(string) ==
                    std::vector<std::uint8_t>(parity.begin(), parity.end()),
                "MVSETKEYSTRPARITY leaves exactly the 16 digits");
        require(exported.setParityString(string) == StatusOk &&
                    standin::basicStringBytes(string) ==
                        std::vector<std::uint8_t>(parity.begin(), parity.end()),
                "MVSETKEYSTRPARITY is idempotent");
    }
    // The target compares the count of live strings before and after each input, so this string
    // has to be gone by then.
    standin::destroyBasicString(string);
}

std::int32_t numberOf(standin::VbProgram& program, HCTL control, const char* name) {
    const auto value = program.getNumber(control, name);
    require(value.ok(), "a numeric property can be read");
    return value.value;
}

// The text as a program assigns it: the host keeps text up to its first zero byte.
void checkProperties(std::string_view text, const Reading& expected) {
    // When there is no zero byte, find gives npos and substr takes everything. The expected
    // reading stops at the same zero byte, so both describe the same text.
    const std::string assigned(text.substr(0, text.find('\0')));
    standin::VbProgram program(standin::HostMode::Run);
    requireHost(program.loadControlLibrary(libraryPath()).error, "a program takes the library up");
    const auto created = program.createControl("Tarnwell");
    require(created.ok(), "a control is created at run time");
    const HCTL control = created.value;
    require(numberOf(program, control, "Status") == StatusOk, "a new control has Status 0");

    // Both rounds use one control, so the second starts with the status, key and vector the first
    // left. Event counts add up over the rounds and are compared with the count taken at the start
    // of each.
    for (std::int32_t parity : {0, 1}) {
        require(program.setProperty(control, "ParityCheck", parity).ok(), "ParityCheck is set");
        const std::size_t faultsBefore = program.eventCount(control, "Fault");

        // Setting the property succeeds even for a key that is refused; the refusal shows in
        // Status and in the Fault event.
        require(program.setProperty(control, "CipherKey", assigned).ok(), "CipherKey is set");
        std::int16_t keyStatus = expected.status;
        // Parity is looked at only once the text has parsed. "0123456789abcdee" ends in 0xEE,
        // which has six bits set: it loads in the first round and gives ERR_KEY_PARITY in the
        // second.
        if (keyStatus == StatusOk && parity == 1 && !allBytesOdd(expected.key)) {
            keyStatus = ERR_KEY_PARITY;
        }
        require(numberOf(program, control, "Status") == keyStatus, "Status after CipherKey");
        const std::size_t keyFaults = keyStatus == StatusOk ? 0 : 1;
        require(program.eventCount(control, "Fault") == faultsBefore + keyFaults,
                "one Fault for a refused key, none for a loaded one");
        // Holds for refused text as well: the property returns what was assigned, not the key in
        // use.
        const auto keyText = program.getText(control, "CipherKey");
        require(keyText.ok() && keyText.value == assigned, "CipherKey reads back as assigned");

        require(program.setProperty(control, "InitVector", assigned).ok(), "InitVector is set");
        // A vector is read like a key, but has its own code for short text and no parity rule, so
        // text refused as a key for parity is accepted here with ParityCheck on.
        const std::int16_t vectorStatus =
            expected.status == ERR_KEY_TOO_SHORT ? ERR_IV_TOO_SHORT : expected.status;
        require(numberOf(program, control, "Status") == vectorStatus, "Status after InitVector");
        const std::size_t vectorFaults = vectorStatus == StatusOk ? 0 : 1;
        require(program.eventCount(control, "Fault") == faultsBefore + keyFaults + vectorFaults,
                "one Fault for a refused vector, none for a set one");
    }
    // The control must be gone before its host strings are counted.
    require(program.destroyControl(control).ok(), "the control is destroyed");
    require(standin::liveHostStrings(control) == 0, "no host string of the control is left");
}

}  // namespace
}  // namespace morvane::fuzz

// Loading happens before the first input, so nothing it allocates falls between the two counts
// that LLVMFuzzerTestOneInput compares.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    morvane::fuzz::exports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reading expected = readKeyText(text);
    // Counts are compared with these rather than with zero, because the library stays loaded and
    // may hold blocks from one input to the next.
    const std::size_t blocksBefore = standin::liveGlobalBlocks();
    const std::size_t stringsBefore = standin::liveBasicStrings();

    checkParser(text, expected);
    const Exports& exported = exports();
    checkTextFunctions(exported, text, expected);
    checkStringFunctions(exported, text, expected);
    checkProperties(text, expected);

    require(standin::liveGlobalBlocks() == blocksBefore, "no global block is left behind");
    require(standin::liveBasicStrings() == stringsBefore, "no basic string is left behind");
    return 0;
}
