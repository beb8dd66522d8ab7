// The pipeline's padding and chunking over memory, with a stand-in cipher whose output depends
// on each byte's place in the stream, so a byte handed over twice, skipped or moved across a
// chunk edge changes the result.
#include "cli/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

class PlaceCipher : public StreamCipher {
  public:
    void transform(std::span<std::uint8_t> data) override {
        pieces.push_back(data.size());
        for (std::uint8_t& byte : data) {
            byte ^= static_cast<std::uint8_t>(place * 131 + 7);
            ++place;
        }
    }
    std::uint64_t place = 0;
    std::vector<std::size_t> pieces;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(std::span<std::uint8_t> into) override {
        const std::size_t count = std::min(into.size(), bytes_.size() - offset_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, into.begin());
        offset_ += count;
        return count;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

class MemorySink : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> written;
};

std::vector<std::uint8_t> countingBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 29 + 1);
    }
    return bytes;
}

// Small calls and chunks, so that a few dozen bytes cross several chunk edges.
PipelineSettings smallSettings(Direction direction, Padding padding) {
    PipelineSettings settings;
    settings.direction = direction;
    settings.padding = padding;
    settings.callSize = 16;
    settings.unit = 8;
    settings.chunkTarget = 48;
    return settings;
}

std::vector<std::uint8_t> pass(const std::vector<std::uint8_t>& input,
                               const PipelineSettings& settings, PipelineResult* result = nullptr) {
    PlaceCipher cipher;
    MemorySource source(input);
    MemorySink sink;
    const PipelineResult outcome = runPipeline(cipher, source, sink, settings, nullptr);
    if (result != nullptr) {
        *result = outcome;
    }
    return sink.written;
}

TEST(PipelinePadding, RoundTripsEveryLengthAcrossChunkEdges) {
    for (std::size_t length = 0; length <= 150; ++length) {
        const auto plain = countingBytes(length);
        const auto cipher = pass(plain, smallSettings(Direction::Encrypt, Padding::Pkcs7));
        ASSERT_EQ(cipher.size(), (length / 8 + 1) * 8) << "length " << length;
        const auto back = pass(cipher, smallSettings(Direction::Decrypt, Padding::Pkcs7));
        ASSERT_EQ(back, plain) << "length " << length;
    }
}

TEST(PipelinePadding, AppendsWhatOpensslAppends) {
    // An identity run shows the padding itself: 5 bytes get three 3s, 8 bytes a block of 8s.
    for (const auto& [length, pad] : {std::pair{5, 3}, {8, 8}, {15, 1}}) {
        PlaceCipher reference;
        auto expected = countingBytes(static_cast<std::size_t>(length));
        expected.insert(expected.end(), static_cast<std::size_t>(pad),
                        static_cast<std::uint8_t>(pad));
        reference.transform(expected);
        EXPECT_EQ(pass(countingBytes(static_cast<std::size_t>(length)),
                       smallSettings(Direction::Encrypt, Padding::Pkcs7)),
                  expected);
    }
}

TEST(PipelinePadding, RefusesCipherTextThatCannotBePadded) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> lastBlock;  // as it decrypts
        std::size_t length;                   // total input length
    };
    const std::vector<Case> cases{
        {"empty input", {}, 0},
        {"not whole blocks", {}, 13},
        {"pad byte 0", {1, 2, 3, 4, 5, 6, 7, 0}, 56},
        {"pad byte 9", {9, 9, 9, 9, 9, 9, 9, 9}, 56},
        {"pad bytes differ", {1, 2, 3, 4, 5, 3, 2, 3}, 56},
    };
    for (const Case& bad : cases) {
        // Build plain text ending in the block, then encrypt it with the stand-in cipher.
        auto plain = countingBytes(bad.length);
        if (!bad.lastBlock.empty()) {
            std::copy(bad.lastBlock.begin(), bad.lastBlock.end(), plain.end() - 8);
        }
        PlaceCipher encryptor;
        encryptor.transform(plain);
        try {
            pass(plain, smallSettings(Direction::Decrypt, Padding::Pkcs7));
            ADD_FAILURE() << bad.what << " was accepted";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), ExitFailure) << bad.what;
            EXPECT_NE(std::string(error.what()).find("pkcs7 padding"), std::string::npos);
        }
    }
}

TEST(PipelineUnpadded, HandsTheCipherWholeCallsUntilTheLastPiece) {
    auto settings = smallSettings(Direction::Encrypt, Padding::None);
    settings.callSize = 10;
    settings.chunkTarget = 35;  // rounds down to 3 calls
    for (const std::size_t length : {0, 1, 29, 30, 31, 60, 61, 95}) {
        PlaceCipher cipher;
        MemorySource source(countingBytes(length));
        MemorySink sink;
        runPipeline(cipher, source, sink, settings, nullptr);
        ASSERT_EQ(sink.written.size(), length);
        for (std::size_t piece = 0; piece + 1 < cipher.pieces.size(); ++piece) {
            EXPECT_EQ(cipher.pieces[piece], 30U) << "length " << length;
        }
        EXPECT_EQ(cipher.place, length);
    }
}

TEST(PipelineStreamTail, EncryptsALastPartialUnitInAWholeOneAndKeepsItsFirstBytes) {
    auto settings = smallSettings(Direction::Encrypt, Padding::Stream);
    for (const std::size_t length : {0, 1, 7, 8, 13, 47, 48, 49, 100}) {
        PlaceCipher cipher;
        MemorySource source(countingBytes(length));
        MemorySink sink;
        const PipelineResult result = runPipeline(cipher, source, sink, settings, nullptr);
        // Every byte is transformed as a stream would transform it, none copied as it was.
        auto expected = countingBytes(length);
        PlaceCipher stream;
        stream.transform(expected);
        EXPECT_EQ(sink.written, expected) << "length " << length;
        EXPECT_EQ(cipher.place % settings.unit, 0U) << "the cipher saw a partial unit";
        EXPECT_EQ(result.bytesLeftAsTheyWere, 0U);
    }
}

TEST(PipelineUnpadded, CountsTheBytesEachCallLeavesAsTheyWere) {
    struct Case {
        std::size_t length;
        std::size_t callSize;
        std::size_t unit;
        std::uint64_t untouched;
    };
    const std::vector<Case> cases{
        {100, 27, 8, 3 + 3 + 3 + 3},  // three calls of 27 leave 3 each; the last 19 leaves 3
        {100, 24, 8, 4},              // whole calls, a last call of 4
        {100, 10, 3, 10},             // each call of 10 in 3-byte units leaves 1
        {24, 8192, 8, 0},
        {7, 8192, 8, 7},
    };
    for (const Case& row : cases) {
        auto settings = smallSettings(Direction::Encrypt, Padding::None);
        settings.callSize = row.callSize;
        settings.unit = row.unit;
        PipelineResult result;
        pass(countingBytes(row.length), settings, &result);
        EXPECT_EQ(result.bytesLeftAsTheyWere, row.untouched)
            << row.length << " bytes in calls of " << row.callSize;
    }
}

}  // namespace
}  // namespace morvane::cli
