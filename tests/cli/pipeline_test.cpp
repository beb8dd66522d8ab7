// The pipeline's chunking over memory, with a stand-in cipher whose output depends on each
// byte's place in the stream and that holds bytes back as the library's streams do, so a byte
// handed over twice, skipped, moved across a chunk edge or left behind at the end changes the
// result. The tail rules themselves are the library's (tests/libmorvane).
#include "cli/pipeline.hpp"

#include <gtest/gtest.h>

#include "os/termination.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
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

// Takes its time before it reads what it was given, so that a buffer reused while its write
// is still going on shows in the bytes; and can fail at a given write.
class MemorySink : public ByteSink {
  public:
    explicit MemorySink(bool slow = false, int failingWrite = -1)
        : slow_(slow), failingWrite_(failingWrite) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (writes_++ == failingWrite_) {
            throw std::runtime_error("disk full");
        }
        if (slow_) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> written;

  private:
    bool slow_;
    int failingWrite_;
    int writes_ = 0;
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
    for (const bool slow : {false, true}) {
        for (const Case& cipherShape : {Case{0, 0}, Case{5, 0}, Case{8, 8}, Case{40, 3}}) {
            for (const std::size_t length : {0, 1, 47, 48, 49, 95, 96, 150, 1000}) {
                LaggingCipher cipher(cipherShape.lag, cipherShape.trailer);
                MemorySource source(countingBytes(length));
                MemorySink sink(slow);
                PipelineSettings settings;
                settings.chunkTarget = 48;
                const PipelineResult result = runPipeline(cipher, source, sink, settings, nullptr);
                EXPECT_EQ(sink.written, expectedOf(length, cipherShape.trailer))
                    << "length " << length << ", lag " << cipherShape.lag << ", slow " << slow;
                EXPECT_EQ(result.bytesRead, length);
                EXPECT_EQ(result.bytesWritten, sink.written.size());
            }
        }
    }
}

// A failed write ends the run with its error, whichever chunk it was, and nothing is written
// after it.
TEST(Pipeline, AFailedWriteEndsTheRunWithNothingWrittenAfterIt) {
    for (const int failingWrite : {0, 1, 3, 20}) {
        LaggingCipher cipher(0, 8);
        MemorySource source(countingBytes(1000));
        MemorySink sink(false, failingWrite);
        PipelineSettings settings;
        settings.chunkTarget = 48;
        EXPECT_THROW(runPipeline(cipher, source, sink, settings, nullptr), std::runtime_error)
            << "write " << failingWrite;
        const auto expected = expectedOf(1000, 8);
        ASSERT_EQ(sink.written.size(), 48 * static_cast<std::size_t>(failingWrite));
        EXPECT_TRUE(std::equal(sink.written.begin(), sink.written.end(), expected.begin()));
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

// The signals that end the run go to the thread that takes them: a write on a thread of the
// pipeline's own leaves them to it, and the caller's own choice stays as it was.
class ThreadNotingSink : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> /*bytes*/) override {
        if (std::this_thread::get_id() != caller) {
            ++otherThreadWrites;
            takenThere = takenThere || os::terminationTakenInThisThread();
        }
    }
    std::thread::id caller = std::this_thread::get_id();
    int otherThreadWrites = 0;
    bool takenThere = false;
};

TEST(Pipeline, WritesBesideTheCallerLeaveTheEndingSignalsToTheFirstThread) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the console's events end the process from a thread of their own";
#endif
    for (const bool callerTakes : {true, false}) {
        std::thread([callerTakes] {
            if (callerTakes) {
                os::takeTerminationInThisThread();
            } else {
                os::leaveTerminationToFirstThread();
            }
            LaggingCipher cipher(0, 0);
            MemorySource source(countingBytes(1000));
            ThreadNotingSink sink;
            PipelineSettings settings;
            settings.chunkTarget = 48;
            runPipeline(cipher, source, sink, settings, nullptr);
            EXPECT_GT(sink.otherThreadWrites, 0);
            EXPECT_FALSE(sink.takenThere);
            EXPECT_EQ(os::terminationTakenInThisThread(), callerTakes);
        }).join();
    }
}

}  // namespace
}  // namespace morvane::cli
