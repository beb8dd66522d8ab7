/*
 * Runs DES over whole units of input through OpenSSL's libcrypto, to give tests a result to
 * compare with. The key becomes a schedule, the mode picks the library call, and the chaining
 * value is worked on in a local copy that is written back at the end. ECB has no chaining and
 * returns early, which leaves the caller's value untouched.
 */
#include "tests/support/openssl_des.hpp"

#include <openssl/des.h>

#include <algorithm>
#include <stdexcept>

namespace morvane::test_support {

namespace {

constexpr int ModeEcb = 0;
constexpr int ModeCbc = 1;
constexpr int ModeCfb = 2;
constexpr int ModeOfb = 3;
constexpr std::size_t BlockBytes = 8;

}  // namespace

Bytes opensslDes(DesSetting setting, std::span<const std::uint8_t, 8> key,
                 std::span<std::uint8_t, 8> chain, bool encrypting,
                 std::span<const std::uint8_t> input) {
    DES_cblock keyBlock;
    std::copy(key.begin(), key.end(), keyBlock);
    DES_key_schedule schedule;
    // The unchecked form ignores parity and weak keys, so any 8 bytes will do.
    DES_set_key_unchecked(&keyBlock, &schedule);
    DES_cblock chainBlock;
    std::copy(chain.begin(), chain.end(), chainBlock);
    Bytes output(input.size());
    const int direction = encrypting ? DES_ENCRYPT : DES_DECRYPT;
    const long length = static_cast<long>(input.size());
    switch (setting.mode) {
        case ModeEcb:
            for (std::size_t offset = 0; offset + BlockBytes <= input.size();
                 offset += BlockBytes) {
                DES_cblock block;
                std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), BlockBytes, block);
                DES_ecb_encrypt(&block, reinterpret_cast<DES_cblock*>(output.data() + offset),
                                &schedule, direction);
            }
            return output;
        case ModeCbc:
            // Unlike DES_cbc_encrypt, the ncbc form updates the chaining value, which the copy
            // back below relies on.
            DES_ncbc_encrypt(input.data(), output.data(), length, &schedule, &chainBlock,
                             direction);
            break;
        case ModeCfb:  // length in bytes
            DES_cfb_encrypt(input.data(), output.data(), setting.feedbackBits, length, &schedule,
                            &chainBlock, direction);
            break;
        case ModeOfb:  // length in units
            // 24 bytes at 16 feedback bits are 24 / 2 = 12 units. There is no direction, as OFB is
            // its own inverse.
            DES_ofb_encrypt(input.data(), output.data(), setting.feedbackBits,
                            length / (setting.feedbackBits / 8), &schedule, &chainBlock);
            break;
        default:
            throw std::invalid_argument("no such mode");
    }
    std::copy(chainBlock, chainBlock + BlockBytes, chain.begin());
    return output;
}

}  // namespace morvane::test_support
