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

// Transforms data piece by piece as one run of the control, the end of the data made whole by
// the padding chosen: what comes out may lag what goes in by up to a record.
class StreamCipher {
  public:
    virtual ~StreamCipher() = default;
    // Room that `out` needs for an update of `size` bytes; for finish, room(0).
    virtual std::size_t room(std::size_t size) const = 0;
    // Takes `in` and writes what is ready into `out`, which may start where `in` does; returns
    // the number of bytes written.
    virtual std::size_t update(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) = 0;
    // Writes the rest, its tail made whole; returns the number of bytes written.
    virtual std::size_t finish(std::span<std::uint8_t> out) = 0;
};

}  // namespace morvane::cli
