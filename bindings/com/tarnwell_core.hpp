// The Tarnwell control at run time, over libmorvane: the property values a program reads back,
// the cipher instance behind them, and what setting each property does to both (the same
// checks in the same order, the same status in Status, Fault raised when it is not 0). The COM
// object is a thin shell around this; nothing here knows COM or Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "secret/secret.hpp"

namespace morvane::com {

enum class Direction { Decrypt, Encrypt };

class TarnwellCore {
  public:
    // Called for every status other than 0 that the control would raise Fault for, after
    // Status holds it.
    using FaultHandler = std::function<void()>;

    // A control drawn at run time: it takes one of the 20 instance handles (Handle), or none
    // (Handle -1, Status 113).
    explicit TarnwellCore(FaultHandler onFault);
    ~TarnwellCore();
    TarnwellCore(const TarnwellCore&) = delete;
    TarnwellCore& operator=(const TarnwellCore&) = delete;

    // What a read gives: the values as the host stores them.
    std::int16_t desMode() const { return desMode_; }
    std::int16_t blockSize() const { return blockSize_; }
    std::int16_t bufferSize() const { return bufferSize_; }
    std::int16_t parityCheck() const { return parityCheck_; }
    std::int16_t handle() const { return handle_; }
    std::int16_t status() const { return status_; }
    std::string_view cipherKey() const { return cipherKey_.view(); }
    std::string_view initVector() const { return initVector_.view(); }
    // RandomKey is made afresh at each read.
    std::string_view readRandomKey();
    // The control's version text ("1.10").
    std::string version();

    // Run-time sets, each as the control procedure handles it.
    void setDesMode(std::int16_t value);
    void setBlockSize(std::int16_t value);
    void setBufferSize(std::int16_t value);
    void setParityCheck(std::int16_t value);
    void setCipherKey(std::string_view text);
    void setInitVector(std::string_view text);
    // The host stores it; the next read replaces it.
    void setRandomKey(std::string_view text);

    // The methods. Each returns 0 or the status it failed with, which it has posted (Status and
    // Fault) unless it is 114 (no instance), which the control's transforms return unposted.
    //
    // MVENCRYPTBUFFER, MVDECRYPTBUFFER over all of `data`: records of BufferSize in one chain,
    // the whole units of each transformed and the rest copied. `data` missing gives 103.
    int transformBuffer(Direction direction, const std::vector<std::uint8_t>* data,
                        std::vector<std::uint8_t>& result);
    // MVENCRYPTSTRING, MVDECRYPTSTRING: the first BufferSize bytes as one record, the rest of
    // the string copied; a string shorter than BufferSize gives 117.
    int transformString(Direction direction, std::string_view text, std::string& result);
    // MVRESET: the chain starts again from InitVector.
    int reset();
    // One whole message from InitVector with the tool's tail rules (PKCS #7 in ECB and CBC,
    // the stream tail in CFB and OFB); the chain of the buffer and string methods is left alone.
    int transformMessage(Direction direction, const std::vector<std::uint8_t>& data,
                         std::vector<std::uint8_t>& result);
    // 1 or 0 in `weak`, or the status for text that is not key text.
    int weakKey(std::string_view text, bool& weak);
    // The key text with odd parity in every byte: 16 lower-case digits.
    int setKeyParity(std::string_view text, SecretText& result);

  private:
    // The cipher instance, as the settings operations leave it.
    struct Instance {
        std::int16_t mode = 0;
        std::int16_t blockBits = 0;
        std::int16_t bufferSize = 0;
        bool workBuffer = false;
        bool keySet = false;
        bool ivSet = false;
        SecretText key;
        Secret<std::array<std::uint8_t, 8>> iv;
        // The chaining value carried from one transform to the next.
        Secret<std::array<std::uint8_t, 8>> chain;
    };

    void report(int code);
    int post(int code);
    void refreshRandomKey();
    int instanceMode(std::int16_t mode);
    int instanceBlockSize(std::int16_t bits);
    int instanceBufferSize(std::int16_t size);
    int readyToTransform() const;
    int unitBytes() const;
    int runRecords(Direction direction, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t size);
    void advanceChain(Direction direction, const std::uint8_t* in, const std::uint8_t* out,
                      std::size_t size);

    FaultHandler onFault_;
    std::int16_t desMode_ = 0;
    std::int16_t blockSize_ = 64;
    std::int16_t bufferSize_ = 8;
    std::int16_t parityCheck_ = 0;
    std::int16_t handle_ = -1;
    std::int16_t status_ = 0;
    SecretText cipherKey_;
    SecretText initVector_;
    SecretText randomKey_;
    Instance instance_;
};

// Hexadecimal text of bytes, lower case; and bytes of such text (either case, blanks and line
// ends between the pairs ignored), nothing for text that is not whole pairs of digits.
std::string hexOf(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> bytesOfHex(std::string_view text);
// Base64 as openssl enc -a writes it: lines of 64 characters, each ended by a line feed; and
// bytes of such text, line ends and blanks ignored, nothing for text that is not base64.
std::string base64Of(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> bytesOfBase64(std::string_view text);

}  // namespace morvane::com
