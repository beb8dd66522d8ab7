// A streaming text filter: bytes go in as pieces of any size, and what they turn into goes to
// a sink as it is ready, so that any amount of data passes in constant memory and the result
// does not depend on how the data was cut into pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cli/byte_stream.hpp"

namespace morvane::cli {

class TextFilter {
  public:
    virtual ~TextFilter() = default;
    // Takes the next piece of the data; everything it completes reaches `out` before the call
    // returns. A decoder throws ToolError (ExitFailure) at the first thing it cannot read.
    virtual void put(std::span<const std::uint8_t> piece, ByteSink& out) = 0;
    // The end of the data: writes what was held back and checks that nothing is missing.
    virtual void finish(ByteSink& out) = 0;
};

// Collects a filter's output in a fixed buffer, handed to the sink whenever it fills and when
// the filter's call ends, so that the sink sees few large writes.
class FilterOutput {
  public:
    explicit FilterOutput(ByteSink& sink) : sink_(sink) {}
    ~FilterOutput() = default;
    FilterOutput(const FilterOutput&) = delete;
    FilterOutput& operator=(const FilterOutput&) = delete;

    void push(std::uint8_t byte) {
        if (length_ == buffer_.size()) {
            flush();
        }
        buffer_[length_++] = byte;
    }

    void flush() {
        if (length_ > 0) {
            const std::size_t length = length_;
            length_ = 0;
            sink_.write({buffer_.data(), length});
        }
    }

  private:
    ByteSink& sink_;
    std::array<std::uint8_t, 16384> buffer_{};
    std::size_t length_ = 0;
};

// Where a decoder stands in its text, for messages that point to the problem.
class TextPosition {
  public:
    void advance(std::uint8_t character) {
        if (character == '\n') {
            ++line_;
        }
    }
    std::uint64_t line() const { return line_; }

  private:
    std::uint64_t line_ = 1;
};

// The white space a text decoder skips: space, tab, carriage return and line feed.
constexpr bool isTextSpace(std::uint8_t character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// `character` as a message shows it: 'x' when printable, otherwise its byte value.
std::string describeCharacter(std::uint8_t character);

}  // namespace morvane::cli
