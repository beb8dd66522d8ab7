// The streaming pipeline: read a chunk, hand it to the cipher, write what comes back, the write
// of one chunk beside the reading and transforming of the next; two buffers for the whole run,
// so any amount of data passes in constant memory. The tail rules (the padding) are the
// cipher's: the library's streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/byte_stream.hpp"
#include "cli/options.hpp"

namespace morvane::cli {

class ProgressBar;

struct PipelineSettings {
    Padding padding = Padding::Pkcs7;
    std::size_t callSize = 8192;  // bytes per call to the control
    std::size_t unit = 8;         // bytes the control transforms as one
    // Bytes read at a time. Large reads keep the system calls few; the tests make it small to
    // cross chunk edges often. 256 KiB stays in the processor's caches between the transform
    // and the write.
    std::size_t chunkTarget = std::size_t{256} << 10;
};

struct PipelineResult {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    // Bytes the control copied unchanged with padding none: the tail of each call that is not
    // a whole unit.
    std::uint64_t bytesLeftAsTheyWere = 0;
};

// Runs all of `source` through `cipher` into `sink`; what the cipher throws goes through.
PipelineResult runPipeline(StreamCipher& cipher, ByteSource& source, ByteSink& sink,
                           const PipelineSettings& settings, ProgressBar* progress);

}  // namespace morvane::cli
