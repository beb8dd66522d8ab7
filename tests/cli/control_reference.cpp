#include "control_reference.hpp"

#include <openssl/des.h>

#include <cstring>
#include <stdexcept>

namespace morvane::testing {

Bytes hexBytes(const std::string& hex) {
    Bytes bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes controlReference(const std::string& mode, int bits, const std::string& keyHex,
                       const std::string& ivHex, std::size_t bufferSize, const Bytes& data,
                       bool encrypt) {
    DES_cblock key;
    DES_cblock chain{};
    std::memcpy(key, hexBytes(keyHex).data(), sizeof key);
    if (!ivHex.empty()) {
        std::memcpy(chain, hexBytes(ivHex).data(), sizeof chain);
    }
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    const int direction = encrypt ? DES_ENCRYPT : DES_DECRYPT;
    const bool feedback = mode == "cfb" || mode == "ofb";
    const std::size_t unit = feedback ? static_cast<std::size_t>(bits) / 8 : 8;

    Bytes result = data;
    for (std::size_t offset = 0; offset < data.size(); offset += bufferSize) {
        const std::size_t call = std::min(bufferSize, data.size() - offset);
        const std::size_t whole = call / unit * unit;
        // In place over a copy of the data: the bytes after the whole units stay as they were.
        std::uint8_t* in = result.data() + offset;
        std::uint8_t* out = in;
        if (whole == 0) {
            continue;
        }
        if (mode == "ecb") {
            for (std::size_t block = 0; block < whole; block += 8) {
                DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(in + block),
                                reinterpret_cast<DES_cblock*>(out + block), &schedule, direction);
            }
        } else if (mode == "cbc") {
            DES_ncbc_encrypt(in, out, static_cast<long>(whole), &schedule, &chain, direction);
        } else if (mode == "cfb") {
            DES_cfb_encrypt(in, out, bits, static_cast<long>(whole), &schedule, &chain, direction);
        } else if (mode == "ofb") {
            // Unlike the cfb call, this one counts its length in units.
            DES_ofb_encrypt(in, out, bits, static_cast<long>(whole / unit), &schedule, &chain);
        } else {
            throw std::invalid_argument("no such mode: " + mode);
        }
    }
    return result;
}

}  // namespace morvane::testing
