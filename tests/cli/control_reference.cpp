/*
 * Recomputes with OpenSSL's DES what a run over data split into buffers should give, by walking a
 * copy of the data buffer by buffer and transforming the whole units of each in place.
 */
#include "control_reference.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string_view>

#include "tests/support/openssl_des.hpp"
#include "tests/support/test_data.hpp"

namespace morvane::test_support {

namespace {

// In the order of their values.
constexpr std::string_view ModeNames[] = {"ecb", "cbc", "cfb", "ofb"};

}  // namespace

// For empty text or bare line ends the search gives npos, and npos + 1 wraps to 0, so the result
// is parsed from an empty string.
Bytes hexBytes(const std::string& hex) {
    // The tool's output lines end in a newline.
    return test_support::parseHex(hex.substr(0, hex.find_last_not_of("\r\n") + 1));
}

Bytes controlReference(const std::string& mode, int bits, const std::string& keyHex,
                       const std::string& ivHex, std::size_t bufferSize, const Bytes& data,
                       bool encrypt) {
    const Bytes keyBytes = hexBytes(keyHex);
    std::array<std::uint8_t, 8> key{};
    // Stays all zeros when no IV is given; declared outside the loop so that every call gets the
    // same array.
    std::array<std::uint8_t, 8> chain{};
    std::copy_n(keyBytes.begin(), key.size(), key.begin());
    if (!ivHex.empty()) {
        const Bytes ivBytes = hexBytes(ivHex);
        std::copy_n(ivBytes.begin(), chain.size(), chain.begin());
    }
    const auto found = std::find(std::begin(ModeNames), std::end(ModeNames), mode);
    if (found == std::end(ModeNames)) {
        throw std::invalid_argument("no such mode: " + mode);
    }
    // The position in ModeNames is the mode's value, so reordering the names would change the
    // cipher: "cfb" gives 2, the first feedback mode.
    const int modeValue = static_cast<int>(found - std::begin(ModeNames));
    const bool feedback = modeValue >= 2;
    const std::size_t unit = feedback ? static_cast<std::size_t>(bits) / 8 : 8;

    Bytes result = data;
    for (std::size_t offset = 0; offset < data.size(); offset += bufferSize) {
        const std::size_t call = std::min(bufferSize, data.size() - offset);
        // Rounds down to whole units: a call of 20 bytes with unit 8 transforms 16, and the next
        // call still starts at byte 20.
        const std::size_t whole = call / unit * unit;
        // Over a copy of the data: the bytes after the whole units stay as they were.
        const std::span<std::uint8_t> units(result.data() + offset, whole);
        const Bytes transformed =
            test_support::opensslDes({modeValue, feedback ? bits : 64}, key, chain, encrypt, units);
        std::copy(transformed.begin(), transformed.end(), units.begin());
    }
    return result;
}

}  // namespace morvane::test_support
