// The tool as a Visual Basic program: it starts a run-time program on the host stand-in, loads
// the library, draws one Tarnwell control, sets its properties, reads Status after each, and
// calls the exported functions with the control's Handle. The only part of the tool that
// touches the library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/byte_stream.hpp"
#include "cli/options.hpp"
#include "cli/secret_text.hpp"

namespace morvane::cli {

// The property values a run sets, in the order they are set.
struct ControlSettings {
    Mode mode = Mode::Cbc;
    int blockBits = 64;
    int bufferSize = 8192;
    bool parityCheck = false;
    SecretText keyText;
    std::optional<SecretText> ivText;  // not set in ecb
};

// "status 109 ERR_KEY_NOT_HEX (key text holds a character that is not a hex digit)"
std::string describeLibraryStatus(int code);

class ControlSession : public StreamCipher {
  public:
    // Loads the library from `libraryPath` and creates the control; ToolError on failure.
    explicit ControlSession(const std::string& libraryPath);
    ~ControlSession() override;

    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;

    // Sets DESMode, BlockSize, BufferSize, ParityCheck, CipherKey and InitVector. A property
    // the control refuses throws ToolError with ExitUsage, naming it and the status.
    void configure(const ControlSettings& settings);

    void setDirection(Direction direction) { direction_ = direction; }
    // Transforms `data` in place with MVENCRYPTBUFFER or MVDECRYPTBUFFER, in calls of
    // BufferSize bytes; for a shorter rest, BufferSize is set to its length first.
    void transform(std::span<std::uint8_t> data) override;

    // A fresh key from the RandomKey property, with odd parity when asked.
    SecretText randomKey(bool oddParity);
    // The Version property.
    std::string version();
    // MVWEAKKEYCH; the text must parse (see withOddParity).
    bool isWeakKey(const SecretText& keyText);
    // MVSETKEYCHPARITY on a copy of the text; a text the library refuses throws ToolError with
    // ExitUsage and the library's status.
    SecretText withOddParity(const SecretText& keyText);

  private:
    struct Program;
    std::unique_ptr<Program> program_;
    Direction direction_ = Direction::Encrypt;
};

}  // namespace morvane::cli
