// The streaming pipeline: read a chunk, transform it in calls of the buffer size, write it;
// one buffer for the whole run, so any amount of data passes in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/byte_stream.hpp"
#include "cli/options.hpp"

namespace morvane::cli {

class ProgressBar;

struct PipelineSettings {
    Direction direction = Direction::Encrypt;
    Padding padding = Padding::Pkcs7;
    std::size_t callSize = 8192;  // bytes per call to the control
    std::size_t unit = 8;         // bytes the control transforms as one
    // Bytes read at a time, rounded down to whole calls (at least one call). Large reads keep
    // the system calls few; the tests make it small to cross chunk edges often.
    // 256 KiB stays in the processor's caches between the transform and the write.
    std::size_t chunkTarget = std::size_t{256} << 10;
};

struct PipelineResult {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    // Bytes the control copied unchanged: the tail of each call that is not a whole unit.
    std::uint64_t bytesLeftAsTheyWere = 0;
};

// Runs all of `source` through `cipher` into `sink`. With PKCS #7 padding, encryption pads the
// end to a whole block, and decryption holds the last block back until the end of the data is
// known, then checks and strips its padding; a bad padding throws ToolError with ExitFailure.
// With the stream tail, a last partial unit goes through as a whole unit of its own and only
// its first bytes are kept, in both directions; the call size must then be whole units.
PipelineResult runPipeline(StreamCipher& cipher, ByteSource& source, ByteSink& sink,
                           const PipelineSettings& settings, ProgressBar* progress);

}  // namespace morvane::cli
