#include "cli/pipeline.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/padding.hpp"
#include "cli/progress.hpp"
#include "cli/tool_error.hpp"

namespace morvane::cli {
namespace {

// Bytes of `length` that the control leaves as they were when the data goes through in calls
// of `callSize`: each call transforms its whole units only.
std::uint64_t untransformedBytes(std::size_t length, const PipelineSettings& settings) {
    const std::uint64_t fullCalls = length / settings.callSize;
    const std::uint64_t lastCall = length % settings.callSize;
    return fullCalls * (settings.callSize % settings.unit) + lastCall % settings.unit;
}

// A length that no padded cipher text has: the data is cut short or was not padded.
[[noreturn]] void badLength(const std::string& problem) {
    throw ToolError(ExitFailure,
                    problem +
                        ": the data is cut short or damaged, or was not encrypted with "
                        "pkcs7 padding");
}

[[noreturn]] void badPadding() {
    throw ToolError(ExitFailure,
                    "the padding at the end of the decrypted data is not valid: a wrong key or "
                    "vector, damaged data, or data not encrypted with pkcs7 padding");
}

class Run {
  public:
    Run(StreamCipher& cipher, ByteSource& source, ByteSink& sink, const PipelineSettings& settings,
        ProgressBar* progress)
        : cipher_(cipher),
          source_(source),
          sink_(sink),
          settings_(settings),
          progress_(progress),
          chunkSize_(std::max<std::size_t>(1, settings.chunkTarget / settings.callSize) *
                     settings.callSize),
          // One held-back block in front of the chunk, room for one pad block behind it.
          buffer_(PaddingBlock + chunkSize_ + PaddingBlock) {}

    // The buffer held plain text.
    ~Run() { explicit_bzero(buffer_.data(), buffer_.size()); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Padding::None and Padding::Stream: the data goes through as it is. With the stream tail,
    // a last partial unit is put in a whole unit of its own, in the same chain, and only its
    // first bytes are kept: what a stream cipher (and openssl enc) does with them.
    PipelineResult unpadded() {
        std::uint8_t* const chunk = buffer_.data();
        for (;;) {
            const std::size_t length = readChunk(chunk);
            if (length == 0) {
                break;
            }
            if (settings_.padding == Padding::None) {
                result_.bytesLeftAsTheyWere += untransformedBytes(length, settings_);
            }
            cipher_.transform({chunk, wholeUnitsCovering(chunk, length)});
            write(chunk, length);
            if (length < chunkSize_) {
                break;
            }
        }
        return result_;
    }

    PipelineResult padEncrypt() {
        std::uint8_t* const chunk = buffer_.data();
        for (;;) {
            std::size_t length = readChunk(chunk);
            const bool last = length < chunkSize_;
            if (last) {
                const std::size_t pad = paddingLength(length);
                writePadding({chunk + length, pad}, pad);
                length += pad;
            }
            cipher_.transform({chunk, length});
            write(chunk, length);
            if (last) {
                return result_;
            }
        }
    }

    PipelineResult stripDecrypt() {
        // The chunk sits after a slot of one block, where the last plain block of the previous
        // chunk waits: whether it carries the padding is known only once the next read ends.
        std::uint8_t* const held = buffer_.data();
        std::uint8_t* const chunk = held + PaddingBlock;
        std::size_t heldLength = 0;
        for (;;) {
            const std::size_t length = readChunk(chunk);
            if (length < chunkSize_) {
                finishDecrypt(chunk, length, heldLength);
                return result_;
            }
            cipher_.transform({chunk, length});
            write(chunk - heldLength, heldLength + length - PaddingBlock);
            std::memcpy(held, chunk + length - PaddingBlock, PaddingBlock);
            heldLength = PaddingBlock;
        }
    }

  private:
    void finishDecrypt(std::uint8_t* chunk, std::size_t length, std::size_t heldLength) {
        const std::uint64_t total = result_.bytesRead;
        if (total == 0) {
            badLength("the input is empty, but padded data holds at least one block");
        }
        if (total % PaddingBlock != 0) {
            badLength("the input is " + std::to_string(total) +
                      " bytes, not a whole number of 8-byte blocks");
        }
        cipher_.transform({chunk, length});
        std::uint8_t* const start = chunk - heldLength;
        const std::size_t plain = heldLength + length;
        const std::span<const std::uint8_t, PaddingBlock> lastBlock(start + plain - PaddingBlock,
                                                                    PaddingBlock);
        const auto pad = paddingOf(lastBlock);
        if (!pad) {
            badPadding();
        }
        write(start, plain - *pad);
    }

    // With the stream tail, the length rounded up to whole units, the room after the data
    // cleared; otherwise the length itself.
    std::size_t wholeUnitsCovering(std::uint8_t* chunk, std::size_t length) {
        const std::size_t partial = length % settings_.unit;
        if (settings_.padding != Padding::Stream || partial == 0) {
            return length;
        }
        const std::size_t rest = settings_.unit - partial;
        std::memset(chunk + length, 0, rest);
        return length + rest;
    }

    std::size_t readChunk(std::uint8_t* chunk) {
        const std::size_t length = source_.read({chunk, chunkSize_});
        result_.bytesRead += length;
        if (progress_ != nullptr) {
            progress_->update(result_.bytesRead);
        }
        return length;
    }

    void write(const std::uint8_t* bytes, std::size_t length) {
        if (length == 0) {
            return;
        }
        sink_.write({bytes, length});
        result_.bytesWritten += length;
    }

    StreamCipher& cipher_;
    ByteSource& source_;
    ByteSink& sink_;
    const PipelineSettings& settings_;
    ProgressBar* progress_;
    std::size_t chunkSize_;
    std::vector<std::uint8_t> buffer_;
    PipelineResult result_;
};

}  // namespace

PipelineResult runPipeline(StreamCipher& cipher, ByteSource& source, ByteSink& sink,
                           const PipelineSettings& settings, ProgressBar* progress) {
    Run run(cipher, source, sink, settings, progress);
    if (settings.padding != Padding::Pkcs7) {
        return run.unpadded();
    }
    return settings.direction == Direction::Encrypt ? run.padEncrypt() : run.stripDecrypt();
}

}  // namespace morvane::cli
