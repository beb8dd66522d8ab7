#include "cli/pipeline.hpp"

#include <algorithm>
#include <vector>

#include "cli/progress.hpp"
#include "secret/secret.hpp"

namespace morvane::cli {
namespace {

// Bytes of `length` that the control leaves as they were when the data goes through in calls
// of `callSize`: each call transforms its whole units only.
std::uint64_t untransformedBytes(std::uint64_t length, const PipelineSettings& settings) {
    const std::uint64_t fullCalls = length / settings.callSize;
    const std::uint64_t lastCall = length % settings.callSize;
    return fullCalls * (settings.callSize % settings.unit) + lastCall % settings.unit;
}

}  // namespace

PipelineResult runPipeline(StreamCipher& cipher, ByteSource& source, ByteSink& sink,
                           const PipelineSettings& settings, ProgressBar* progress) {
    const std::size_t chunkSize = std::max<std::size_t>(1, settings.chunkTarget);
    // The one buffer of the run, wiped at the end: it held plain text. Each chunk is read into
    // the front and transformed in place; what the cipher held back from the chunk before may
    // make the output longer than the chunk.
    Secret<std::vector<std::uint8_t>> buffer(
        std::vector<std::uint8_t>(std::max(cipher.room(chunkSize), cipher.room(0))));
    const std::span<std::uint8_t> all = buffer.value;
    PipelineResult result;
    const auto write = [&](std::size_t length) {
        if (length > 0) {
            sink.write(all.first(length));
            result.bytesWritten += length;
        }
    };
    for (;;) {
        const std::size_t length = source.read(all.first(chunkSize));
        result.bytesRead += length;
        if (progress != nullptr) {
            progress->update(result.bytesRead);
        }
        if (length == 0) {
            break;
        }
        write(cipher.update(all, all.first(length)));
        if (length < chunkSize) {
            break;
        }
    }
    write(cipher.finish(all));
    if (settings.padding == Padding::None) {
        result.bytesLeftAsTheyWere = untransformedBytes(result.bytesRead, settings);
    }
    return result;
}

}  // namespace morvane::cli
