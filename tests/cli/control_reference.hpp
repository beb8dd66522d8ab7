// What the control makes of data passed in consecutive calls of BufferSize bytes, computed
// independently with OpenSSL's DES: each call transforms its whole units in one chain and
// leaves the rest of the call as it was.
#pragma once

#include <string>

#include "tool_runner.hpp"

namespace morvane::test_support {

Bytes hexBytes(const std::string& hex);

// `mode` is "ecb", "cbc", "cfb" or "ofb"; `bits` the feedback width of cfb and ofb.
Bytes controlReference(const std::string& mode, int bits, const std::string& keyHex,
                       const std::string& ivHex, std::size_t bufferSize, const Bytes& data,
                       bool encrypt);

}  // namespace morvane::test_support
