// Helpers shared by the engine's tests: hex text, the vector files, a run on each engine path and
// a cipher instance in a slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/des_block.hpp"
#include "engine/modes.hpp"
#include "engine/vector_unit.hpp"
#include "record/cipher_context.hpp"
#include "tests/support/test_data.hpp"

namespace morvane::test_support {

using test_support::parseHex;

inline Block parseBlock(std::string_view text) {
    const std::vector<std::uint8_t> bytes = parseHex(text);
    if (bytes.size() != 8) {
        throw std::invalid_argument("not an 8-byte block: " + std::string(text));
    }
    Block block;
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// The non-comment lines of a vector file, each split at white space.
inline std::vector<std::vector<std::string>> readVectorFile(const std::string& name) {
    std::ifstream file(std::string(MORVANE_VECTOR_DIR) + "/" + name);
    if (!file) {
        throw std::runtime_error("cannot open vector file " + name);
    }
    std::vector<std::vector<std::string>> records;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string>& record = records.emplace_back();
        for (std::string field; fields >> field;) {
            record.push_back(field);
        }
    }
    return records;
}

// Runs a test body once on each path the machine has (the table round alone, the portable
// bitsliced batches, and the AVX2 and AVX-512 batches where the processor has them), leaving
// the best allowed.
template <typename Body>
void onEveryPath(Body body) {
    for (VectorLevel level : {VectorLevel::Portable, VectorLevel::PortableSliced, VectorLevel::Avx2,
                              VectorLevel::Avx512}) {
        if (level > vectorLevelPresent()) {
            continue;
        }
        SCOPED_TRACE(std::string(vectorLevelName(level)) + " path");
        allowVectorUnit(level);
        body();
    }
    allowVectorUnit(VectorLevel::Avx512);
}

// A test-owned instance in a given slot, which picks the set of key forms the engine keeps.
class SlotInstance {
  public:
    explicit SlotInstance(std::int16_t slot) { context.slot = slot; }
    SlotInstance(const SlotInstance&) = delete;
    SlotInstance& operator=(const SlotInstance&) = delete;

    void setKey(const Block& key) {
        context.key = key;
        buildKeySchedule(context, key);
        context.keySet = 1;
    }
    void setVector(const Block& vector) {
        context.iv = vector;
        context.chain = vector;
        context.ivSet = 1;
    }
    void setMode(std::int16_t mode, std::int16_t blockBits = 64) {
        context.mode = mode;
        context.blockBits = blockBits;
    }

    // One transformBuffer call over `source` (bufferSize = its length) into `destination`.
    void transform(bool encrypting, std::span<const std::uint8_t> source,
                   std::span<std::uint8_t> destination) {
        context.encrypting = encrypting ? 1 : 0;
        context.bufferSize = static_cast<std::int16_t>(source.size());
        transformBuffer(context, source.data(), destination.data());
    }
    std::vector<std::uint8_t> transform(bool encrypting, std::span<const std::uint8_t> source) {
        std::vector<std::uint8_t> destination(source.size());
        transform(encrypting, source, destination);
        return destination;
    }

    CipherContext context{};
};

}  // namespace morvane::test_support

// The engine suites still name these morvane::testing.
namespace morvane {
namespace testing = test_support;
}  // namespace morvane
