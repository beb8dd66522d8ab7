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

[[noreturn]] void badCipherText(const std::string& problem) {
    throw ToolError(ExitFailure, problem +
                                     ": wrong key, damaged data, or data not "
                                     "encrypted with pkcs7 padding (try --padding none)");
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

    PipelineResult unpadded() {
        std::uint8_t* const chunk = buffer_.data();
        for (;;) {
            const std::size_t length = readChunk(chunk);
            if (length == 0) {
                break;
            }
            result_.bytesLeftAsTheyWere += untransformedBytes(length, settings_);
            cipher_.transform({chunk, length});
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
            badCipherText("the input is empty, but padded data holds at least one block");
        }
        if (total % PaddingBlock != 0) {
            badCipherText("the input is " + std::to_string(total) +
                          " bytes, not a whole number of 8-byte blocks");
        }
        cipher_.transform({chunk, length});
        std::uint8_t* const start = chunk - heldLength;
        const std::size_t plain = heldLength + length;
        const std::span<const std::uint8_t, PaddingBlock> lastBlock(start + plain - PaddingBlock,
                                                                    PaddingBlock);
        const auto pad = paddingOf(lastBlock);
        if (!pad) {
            badCipherText("the padding at the end of the decrypted data is not valid");
        }
        write(start, plain - *pad);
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
    if (settings.padding == Padding::None) {
        return run.unpadded();
    }
    return settings.direction == Direction::Encrypt ? run.padEncrypt() : run.stripDecrypt();
}

}  // namespace morvane::cli
