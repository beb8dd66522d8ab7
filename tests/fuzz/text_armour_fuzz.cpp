// The base64 and hexadecimal filters on any text. The first byte chooses the filter (bit 0:
// base64 or hexadecimal) and the size of the pieces the rest is handed over in (bits 1 to 7);
// the rest is the text to decode and, again, data to encode.
//
// Whatever the text: decoding it whole and in pieces gives the same bytes or the same
// refusal; text that decodes, once encoded again, decodes to the same bytes; and any data,
// encoded, decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/base64_text.hpp"
#include "cli/hex_text.hpp"
#include "cli/tool_error.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace morvane::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MemorySink : public cli::ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    Bytes written;
};

struct Outcome {
    Bytes output;
    std::optional<std::string> error;
};

template <typename Filter>
Outcome run(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    Filter filter;
    MemorySink sink;
    try {
        for (std::size_t offset = 0; offset < size; offset += piece) {
            filter.put({data + offset, std::min(piece, size - offset)}, sink);
        }
        filter.finish(sink);
    } catch (const cli::ToolError& error) {
        require(error.exitCode() == cli::ExitFailure, "a refused text fails the run");
        return {{}, error.what()};
    }
    return {std::move(sink.written), std::nullopt};
}

template <typename Encoder, typename Decoder>
void check(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    const Outcome whole = run<Decoder>(data, size, size == 0 ? 1 : size);
    const Outcome cut = run<Decoder>(data, size, piece);
    require(whole.error == cut.error, "the same refusal in pieces as whole");
    require(whole.output == cut.output, "the same bytes in pieces as whole");
    if (!whole.error) {
        const Outcome text = run<Encoder>(whole.output.data(), whole.output.size(), piece);
        require(!text.error, "encoding never fails");
        const Outcome again = run<Decoder>(text.output.data(), text.output.size(), piece);
        require(!again.error && again.output == whole.output, "decoded text encodes back");
    }
    const Outcome encoded = run<Encoder>(data, size, piece);
    const Outcome decoded = run<Decoder>(encoded.output.data(), encoded.output.size(), 1);
    require(!decoded.error, "encoded data decodes");
    require(decoded.output == Bytes(data, data + size), "encoded data decodes to itself");
}

}  // namespace
}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvane;
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = (data[0] >> 1) + 1;
    if ((data[0] & 1) == 0) {
        fuzz::check<cli::Base64Encoder, cli::Base64Decoder>(data + 1, size - 1, piece);
    } else {
        fuzz::check<cli::HexEncoder, cli::HexDecoder>(data + 1, size - 1, piece);
    }
    return 0;
}
