// The two ends of the pipeline, so that it runs over files, standard streams or memory alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::cli {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills `into` as far as the data goes: fewer bytes than asked only at the end of the data.
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all of `bytes`, or throws.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Transforms data in place, carrying the chaining value from each piece to the next, as one
// run of the control: consecutive calls of the buffer size, the last covering what is left.
class StreamCipher {
  public:
    virtual ~StreamCipher() = default;
    virtual void transform(std::span<std::uint8_t> data) = 0;
};

}  // namespace morvane::cli
