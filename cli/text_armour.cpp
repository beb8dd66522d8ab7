/*
 * Turns bytes into base64 or hexadecimal text on the way out and text back into bytes on the way
 * in. The sink passes each piece straight to its encoder, and finish() has to come last because an
 * encoder may still hold bytes back. The source runs the other way: read() pulls a chunk of text,
 * the decoder appends to a buffer, and the caller is served from that buffer until it is empty.
 */
#include "cli/text_armour.hpp"

#include <algorithm>

#include "cli/base64_text.hpp"
#include "cli/hex_text.hpp"

namespace morvane::cli {
namespace {

// Text read at a time: whatever it decodes to waits in a buffer of at most this size.
constexpr std::size_t TextChunk = std::size_t{64} << 10;

// Appends what the decoder gives to the source's buffer of decoded bytes.
class AppendSink : public ByteSink {
  public:
    explicit AppendSink(std::vector<std::uint8_t>& into) : into_(into) {}
    void write(std::span<const std::uint8_t> bytes) override {
        into_.insert(into_.end(), bytes.begin(), bytes.end());
    }

  private:
    std::vector<std::uint8_t>& into_;
};

}  // namespace

const char* armourName(Armour armour) {
    switch (armour) {
        case Armour::None:
            return "none";
        case Armour::Base64:
            return "base64";
        case Armour::Hex:
            return "hex";
    }
    return "none";
}

std::unique_ptr<TextFilter> makeEncoder(Armour armour) {
    switch (armour) {
        case Armour::Base64:
            return std::make_unique<Base64Encoder>();
        case Armour::Hex:
            return std::make_unique<HexEncoder>();
        case Armour::None:
            break;
    }
    return nullptr;
}

std::unique_ptr<TextFilter> makeDecoder(Armour armour) {
    switch (armour) {
        case Armour::Base64:
            return std::make_unique<Base64Decoder>();
        case Armour::Hex:
            return std::make_unique<HexDecoder>();
        case Armour::None:
            break;
    }
    return nullptr;
}

// `armour` must be Base64 or Hex: None gives a null encoder, which write() and finish() would use
// unchecked.
ArmouredSink::ArmouredSink(ByteSink& inner, Armour armour)
    : inner_(inner), encoder_(makeEncoder(armour)) {}

void ArmouredSink::write(std::span<const std::uint8_t> bytes) {
    encoder_->put(bytes, inner_);
}

void ArmouredSink::finish() {
    encoder_->finish(inner_);
}

ArmouredSource::ArmouredSource(ByteSource& inner, Armour armour)
    : inner_(inner), decoder_(makeDecoder(armour)), text_(TextChunk) {
    decoded_.reserve(TextChunk);
}

// Fills `into` completely unless the text ends first, so a short count tells the caller that
// nothing follows.
std::size_t ArmouredSource::read(std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        if (decodedStart_ < decoded_.size()) {
            const std::size_t count =
                std::min(into.size() - filled, decoded_.size() - decodedStart_);
            std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(decodedStart_), count,
                        into.begin() + static_cast<std::ptrdiff_t>(filled));
            decodedStart_ += count;
            filled += count;
            continue;
        }
        if (ended_) {
            break;
        }
        // Reached only once every decoded byte has been handed out, so clearing loses nothing, and
        // the reserved memory is kept.
        decoded_.clear();
        decodedStart_ = 0;
        const std::size_t length = inner_.read(text_);
        AppendSink sink(decoded_);
        decoder_->put({text_.data(), length}, sink);
        // A short read counts as the end of the text: 70000 characters come as 65536 and then
        // 4464, which triggers finish(). Exactly 65536 need one more read, of length 0.
        if (length < text_.size()) {
            decoder_->finish(sink);
            ended_ = true;
        }
    }
    return filled;
}

}  // namespace morvane::cli
