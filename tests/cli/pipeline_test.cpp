// The pipeline's chunking over memory, with a stand-in cipher whose output depends on each
// byte's place in the stream and that holds bytes back as the library's streams do, so a byte
// handed over twice, skipped, moved across a chunk edge or left behind at the end changes the
// result. The tail rules themselves are the library's (tests/libmorvane).
#include "cli/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morvane::cli {
namespace {

// Hands out everything but the last `lag` bytes it took, and at the end those and a trailer of
// `trailer` bytes, as pkcs7 encryption adds a block.
class LaggingCipher : public StreamCipher {
  public:
    LaggingCipher(std::size_t lag, std::size_t trailer) : lag_(lag), trailer_(trailer) {}
    std::size_t room(std::size_t size) const override { return size + lag_ + trailer_; }
    std::size_t update(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) override {
        EXPECT_GE(out.size(), room(in.size()));
        for (const std::uint8_t byte : in) {
            held_.push_back(static_cast<std::uint8_t>(byte ^ (place_ * 131 + 7)));
            ++place_;
        }
        const std::size_t ready = held_.size() > lag_ ? held_.size() - lag_ : 0;
        std::copy_n(held_.begin(), ready, out.begin());
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ready));
        return ready;
    }
    std::size_t finish(std::span<std::uint8_t> out) override {
        held_.insert(held_.end(), trailer_, 0xEE);
        std::copy(held_.begin(), held_.end(), out.begin());
        return held_.size();
    }

  private:
    std::size_t lag_;
    std::size_t trailer_;
    std::uint64_t place_ = 0;
    std::vector<std::uint8_t> held_;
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

std::vector<std::uint8_t> expectedOf(std::size_t length, std::size_t trailer) {
    auto bytes = countingBytes(length);
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] ^= static_cast<std::uint8_t>(index * 131 + 7);
    }
    bytes.insert(bytes.end(), trailer, 0xEE);
    return bytes;
}

TEST(Pipeline, PassesEveryByteOnceAcrossChunkEdgesAndWritesWhatTheCipherHeldBack) {
    struct Case {
        std::size_t lag;
        std::size_t trailer;
    };
    for (const Case& cipherShape : {Case{0, 0}, Case{5, 0}, Case{8, 8}, Case{40, 3}}) {
        for (const std::size_t length : {0, 1, 47, 48, 49, 95, 96, 150}) {
            LaggingCipher cipher(cipherShape.lag, cipherShape.trailer);
            MemorySource source(countingBytes(length));
            MemorySink sink;
            PipelineSettings settings;
            settings.chunkTarget = 48;
            const PipelineResult result = runPipeline(cipher, source, sink, settings, nullptr);
            EXPECT_EQ(sink.written, expectedOf(length, cipherShape.trailer))
                << "length " << length << ", lag " << cipherShape.lag;
            EXPECT_EQ(result.bytesRead, length);
            EXPECT_EQ(result.bytesWritten, sink.written.size());
        }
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
        PipelineSettings settings;
        settings.padding = Padding::None;
        settings.callSize = row.callSize;
        settings.unit = row.unit;
        settings.chunkTarget = 16;
        LaggingCipher cipher(0, 0);
        MemorySource source(countingBytes(row.length));
        MemorySink sink;
        const PipelineResult result = runPipeline(cipher, source, sink, settings, nullptr);
        EXPECT_EQ(result.bytesLeftAsTheyWere, row.untouched)
            << row.length << " bytes in calls of " << row.callSize;
    }
}

}  // namespace
}  // namespace morvane::cli
