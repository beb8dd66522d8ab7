// The tool as a client of the library's C interface (morvane/cipher.h), like any program that
// reads or writes a Visual Basic program's data: each configuration opens a cipher, which is one
// Tarnwell control with its properties set, and the key commands call the interface's key
// functions. The only part of the tool that touches the library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/byte_stream.hpp"
#include "cli/options.hpp"
#include "morvane/cipher.h"
#include "secret/secret.hpp"

namespace morvane::cli {

// The property values a cipher is opened with, in the order the control takes them, and the
// stream's direction and padding.
struct ControlSettings {
    Direction direction = Direction::Encrypt;
    Padding padding = Padding::Pkcs7;
    Mode mode = Mode::Cbc;
    int blockBits = 64;
    int bufferSize = 8192;
    bool parityCheck = false;
    SecretText keyText;
    std::optional<SecretText> ivText;  // not set in ecb
};

// "status 109 ERR_KEY_NOT_HEX (key text holds a character that is not a hex digit)"
std::string describeLibraryStatus(int code);

// Why cipher text of `bytes` bytes cannot be padded data.
std::string notWholeBlocks(std::uint64_t bytes);

class ControlSession : public StreamCipher {
  public:
    // Chooses the morvane.vbx that the interface loads; ToolError when it cannot be read.
    explicit ControlSession(const std::string& libraryPath);
    ~ControlSession() override;

    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;

    // Opens a stream with DESMode, BlockSize, BufferSize, ParityCheck, CipherKey and
    // InitVector, in place of any opened before. A property the control refuses throws
    // ToolError with ExitUsage, naming it and the status.
    void configure(const ControlSettings& settings);

    std::size_t room(std::size_t size) const override;
    std::size_t update(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) override;
    // A bad padding or cipher text that is not whole blocks throws ToolError with ExitFailure.
    std::size_t finish(std::span<std::uint8_t> out) override;
    // The whole of `data` in place, as one run with padding none: records of BufferSize bytes,
    // the last covering the rest.
    void transformWhole(std::span<std::uint8_t> data);

    // A fresh key from the RandomKey property, with odd parity when asked.
    SecretText randomKey(bool oddParity);
    // The Version property.
    std::string version();
    // MVWEAKKEYCH; the text must parse (see withOddParity).
    bool isWeakKey(const SecretText& keyText);
    // MVSETKEYCHPARITY; a text the library refuses throws ToolError with ExitUsage and the
    // library's status.
    SecretText withOddParity(const SecretText& keyText);

  private:
    // A failure that is not the command line's: the library, its host or the machine.
    [[noreturn]] void failed(int code, const std::string& what) const;
    // The control refused the property's value.
    [[noreturn]] void refused(const char* property, int code) const;
    // Which setting a failed open names, and the message for it.
    [[noreturn]] void openFailed(int code) const;

    // The stream failed with `code`.
    [[noreturn]] void streamFailed(int code) const;

    std::string libraryPath_;
    mv_stream* stream_ = nullptr;
    Direction direction_ = Direction::Encrypt;
    int bufferSize_ = 0;
    std::uint64_t bytesIn_ = 0;
};

}  // namespace morvane::cli
