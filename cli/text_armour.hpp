// Cipher text kept as text: the output side of encryption and the input side of decryption
// wrapped in a base64 or hexadecimal filter, chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/byte_stream.hpp"
#include "cli/text_filter.hpp"

namespace morvane::cli {

enum class Armour { None, Base64, Hex };

const char* armourName(Armour armour);

std::unique_ptr<TextFilter> makeEncoder(Armour armour);
std::unique_ptr<TextFilter> makeDecoder(Armour armour);

// Writes what it is given to `inner` as text. finish() writes the end of the text; without it
// the text stops short, so a run that fails never calls it.
class ArmouredSink : public ByteSink {
  public:
    ArmouredSink(ByteSink& inner, Armour armour);
    void write(std::span<const std::uint8_t> bytes) override;
    void finish();

  private:
    ByteSink& inner_;
    std::unique_ptr<TextFilter> encoder_;
};

// Reads text from `inner` and gives the bytes it stands for; a text that cannot be read
// throws ToolError (ExitFailure) naming the problem.
class ArmouredSource : public ByteSource {
  public:
    ArmouredSource(ByteSource& inner, Armour armour);
    std::size_t read(std::span<std::uint8_t> into) override;

  private:
    ByteSource& inner_;
    std::unique_ptr<TextFilter> decoder_;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> decoded_;
    std::size_t decodedStart_ = 0;
    bool ended_ = false;
};

}  // namespace morvane::cli
