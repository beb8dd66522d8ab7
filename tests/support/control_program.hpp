// One Visual Basic run-time program on the host stand-in, with the control's library loaded and
// one Tarnwell control drawn: the reference that the C interface's ciphers are held to. Every
// operation returns the control's status code (or an MV_ERR_ code of the C interface) and
// throws nothing but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morvane::test_support {

enum class Direction : bool { Decrypt = false, Encrypt = true };

class ControlProgram {
  public:
    // Starts the program and loads `libraryPath`, then draws the control unless only the key
    // text functions are wanted; 0 or a code, with `started` left empty on failure.
    enum class Draw : bool { KeyFunctionsOnly = false, Control = true };
    static int start(const std::string& libraryPath, Draw draw,
                     std::unique_ptr<ControlProgram>& started);
    ~ControlProgram();
    ControlProgram(const ControlProgram&) = delete;
    ControlProgram& operator=(const ControlProgram&) = delete;

    // The control's Status property.
    int status();
    // Sets a numeric property and returns the Status it leaves.
    int setNumber(std::string_view property, std::int32_t value);
    // Sets a text property (key or vector text) from a copy that is wiped afterwards.
    int setSecretText(std::string_view property, const char* text);
    // Reads a text property into `out`, which has room for `room` bytes with the zero byte;
    // the copies on the way are wiped. MV_ERR_HOST when the text does not fit.
    int readText(std::string_view property, char* out, std::size_t room);

    // What transform needs to know of the settings: the mode's unit and the record size.
    void useRecords(int mode, int feedbackBits, std::int16_t recordSize);
    // The records of BufferSize bytes described in morvane/cipher.h, `in` and `out` either the
    // same or apart (never partly overlapping).
    int transform(Direction direction, std::uint8_t* out, const std::uint8_t* in, std::size_t size);
    // MVRESET.
    int reset();

    // The library's key text functions.
    int isWeakKey(char* keyText);
    int setKeyParity(char* keyText);

    // What the C interface did when each cipher was a control: the checks a program could not
    // get past its host, then a control drawn and its properties set in the order that matters
    // to it. 0 or the code of the setting refused (MV_ERR_IV_NOT_HEX for the vector's 109).
    static int open(const std::string& libraryPath, int mode, int feedbackBits, int bufferSize,
                    int parityCheck, const char* keyText, const char* ivText,
                    std::unique_ptr<ControlProgram>& opened);

  private:
    struct State;
    explicit ControlProgram(std::unique_ptr<State> state);
    int callWithBufferSize(std::int16_t size);
    std::unique_ptr<State> state_;
};

}  // namespace morvane::test_support
