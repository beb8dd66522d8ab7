// The C edge of the library: checks every argument, serialises the calls, and turns anything
// thrown inside into a status code.
#include "morvane/cipher.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "api/c_edge.hpp"
#include "api/control_program.hpp"
#include "api/module_location.hpp"
#include "os/secret_memory.hpp"
#include "secret/secret.hpp"

using morvane::api::ControlProgram;
using morvane::api::Direction;

using morvane::api::guarded;

struct mv_cipher {
    std::unique_ptr<ControlProgram> program;
};

namespace morvane::api {

std::mutex& apiLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace morvane::api

namespace {

// The morvane.vbx named by mv_library_path; empty for the one beside this library.
std::string& chosenLibrary() {
    static std::string path;
    return path;
}

std::string libraryToLoad() {
    return chosenLibrary().empty() ? morvane::api::defaultControlLibrary() : chosenLibrary();
}

int startProgram(ControlProgram::Draw draw, std::unique_ptr<ControlProgram>& program) {
    const std::string library = libraryToLoad();
    if (library.empty()) {
        return MV_ERR_NO_LIBRARY;
    }
    return ControlProgram::start(library, draw, program);
}

int keyProgram(ControlProgram*& program);

// A program with a control, started while the key functions' program keeps the control's
// library loaded: loading and freeing the library for every cipher would cost a load each
// time, and in 32-bit Windows the runtime linked into the library does not give back all of
// what each load takes (a thousand opens in a row used to end the process).
int startControlProgram(std::unique_ptr<ControlProgram>& program) {
    ControlProgram* keeper = nullptr;
    if (const int code = keyProgram(keeper); code != MV_OK) {
        return code;
    }
    return startProgram(ControlProgram::Draw::Control, program);
}

// The one program of the process that serves the key text functions, started at the first
// call and ended when another library is chosen or the process ends. The end at exit is
// registered once the first program has started, so that it comes before the host stand-in's
// own static objects, made while it started, are destroyed.
class KeyProgramOwner {
  public:
    void keep(std::unique_ptr<ControlProgram> program) { program_ = std::move(program); }
    ControlProgram* get() const { return program_.get(); }
    void forget() {
        program_.reset();
        morvane::os::clearStackAndRegisters();
    }

  private:
    std::unique_ptr<ControlProgram> program_;
};

KeyProgramOwner& keyProgramOwner() {
    static KeyProgramOwner owner;
    return owner;
}

int keyProgram(ControlProgram*& program) {
    if (keyProgramOwner().get() == nullptr) {
        std::unique_ptr<ControlProgram> started;
        if (const int code = startProgram(ControlProgram::Draw::KeyFunctionsOnly, started);
            code != MV_OK) {
            return code;
        }
        keyProgramOwner().keep(std::move(started));
        static const bool endsAtExit = std::atexit([] { keyProgramOwner().forget(); }) == 0;
        static_cast<void>(endsAtExit);
    }
    program = keyProgramOwner().get();
    return MV_OK;
}

void forgetKeyProgram() {
    keyProgramOwner().forget();
}

bool fitsShort(int value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

// The checks a Visual Basic program could not get past its host, or that the control would
// only make at the first transform, made before anything is drawn.
int checkSettings(int mode, int feedbackBits, int bufferSize, int parityCheck, const char* keyText,
                  const char* ivText) {
    if (mv_is_mode(mode) == 0) {
        return ERR_BAD_MODE;
    }
    if (!fitsShort(feedbackBits)) {
        return ERR_BAD_BLOCK_SIZE;
    }
    if (bufferSize == 0) {
        return ERR_NO_BUFFER;
    }
    if (bufferSize < 0 || bufferSize > MV_BUFFER_SIZE_MAX) {
        // The control's own answer to a size it cannot allocate.
        return ERR_NO_MEMORY;
    }
    if (parityCheck != 0 && parityCheck != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    if (keyText == nullptr) {
        return ERR_NO_KEY;
    }
    if (ivText == nullptr && mode != MV_MODE_ECB) {
        return ERR_NO_IV;
    }
    return MV_OK;
}

// Sets the properties in the order that matters to the control: DESMode first, since ECB and
// CBC reset BlockSize to 64; ParityCheck before CipherKey, which it governs; InitVector last,
// which starts the chain.
int configure(ControlProgram& program, int mode, int feedbackBits, int bufferSize, int parityCheck,
              const char* keyText, const char* ivText) {
    int code = program.setNumber("DESMode", mode);
    if (code == MV_OK) {
        code = program.setNumber("BlockSize", feedbackBits);
    }
    if (code == MV_OK) {
        code = program.setNumber("BufferSize", bufferSize);
    }
    if (code == MV_OK) {
        code = program.setNumber("ParityCheck", parityCheck);
    }
    if (code == MV_OK) {
        code = program.setSecretText("CipherKey", keyText);
    }
    if (code == MV_OK && ivText != nullptr) {
        code = program.setSecretText("InitVector", ivText);
        // The control says ERR_KEY_NOT_HEX for either text; here it can only be the vector's.
        code = code == ERR_KEY_NOT_HEX ? MV_ERR_IV_NOT_HEX : code;
    }
    if (code == MV_OK) {
        program.useRecords(mode, feedbackBits, static_cast<std::int16_t>(bufferSize));
    }
    return code;
}

int transform(mv_cipher* cipher, Direction direction, uint8_t* out, const uint8_t* in,
              size_t size) {
    if (cipher == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (size == 0) {
        return MV_OK;  // nothing to read or write, as with an empty buffer that has no address
    }
    if (in == nullptr) {
        return ERR_NO_SOURCE;
    }
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    if (morvane::api::partlyOverlap(out, size, in, size)) {
        return MV_ERR_OVERLAP;
    }
    return guarded([&]() -> int { return cipher->program->transform(direction, out, in, size); });
}

int choose(std::string path) {
    if (!morvane::api::isReadableFile(path)) {
        return MV_ERR_NO_LIBRARY;
    }
    if (path != chosenLibrary()) {
        forgetKeyProgram();
    }
    chosenLibrary() = std::move(path);
    return MV_OK;
}

}  // namespace

int morvane::api::openControl(std::unique_ptr<ControlProgram>& program, int mode, int feedbackBits,
                              int bufferSize, int parityCheck, const char* keyText,
                              const char* ivText) {
    const int checked = checkSettings(mode, feedbackBits, bufferSize, parityCheck, keyText, ivText);
    if (checked != MV_OK) {
        return checked;
    }
    return guarded([&]() -> int {
        std::unique_ptr<ControlProgram> started;
        int code = startControlProgram(started);
        if (code == MV_OK) {
            code =
                configure(*started, mode, feedbackBits, bufferSize, parityCheck, keyText, ivText);
        }
        if (code == MV_OK) {
            program = std::move(started);
        }
        return code;
    });
}

extern "C" {

int MV_CALL mv_cipher_open(mv_cipher** cipher, int mode, int feedback_bits, int buffer_size,
                           int parity_check, const char* key_text, const char* iv_text) {
    if (cipher == nullptr) {
        return ERR_NO_DEST;
    }
    *cipher = nullptr;
    try {
        auto opened = std::make_unique<mv_cipher>();
        const int code = morvane::api::openControl(opened->program, mode, feedback_bits,
                                                   buffer_size, parity_check, key_text, iv_text);
        if (code == MV_OK) {
            *cipher = opened.release();
        }
        return code;
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

int MV_CALL mv_cipher_encrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size) {
    return transform(cipher, Direction::Encrypt, out, in, size);
}

int MV_CALL mv_cipher_decrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size) {
    return transform(cipher, Direction::Decrypt, out, in, size);
}

int MV_CALL mv_cipher_reset(mv_cipher* cipher) {
    if (cipher == nullptr) {
        return ERR_BAD_HANDLE;
    }
    return guarded([&]() -> int { return cipher->program->reset(); });
}

void MV_CALL mv_cipher_close(mv_cipher* cipher) {
    if (cipher == nullptr) {
        return;
    }
    guarded([&]() -> int {
        // Ending the program destroys the control, whose cipher instance is wiped and freed.
        delete cipher;
        return MV_OK;
    });
}

int MV_CALL mv_key_is_weak(const char* key_text) {
    if (key_text == nullptr) {
        return ERR_NO_SOURCE;
    }
    const int answer = guarded([&]() -> int {
        ControlProgram* program = nullptr;
        if (const int code = keyProgram(program); code != MV_OK) {
            return code;
        }
        // MVWEAKKEYCH answers 0 for text it cannot read; the parity function says why.
        morvane::SecretText parsed(key_text, MV_KEY_TEXT_SIZE);
        if (const int code = program->setKeyParity(parsed.data()); code != MV_OK) {
            return code;
        }
        // A copy the library may read and rewrite, with room for the 16 digits and the zero byte
        // it writes, wiped when it goes.
        morvane::SecretText copy(key_text, MV_KEY_TEXT_SIZE);
        return program->isWeakKey(copy.data()) == 1 ? 1 : 0;
    });
    morvane::os::clearStackAndRegisters();
    return answer;
}

int MV_CALL mv_key_set_parity(char out[MV_KEY_TEXT_SIZE], const char* key_text) {
    if (key_text == nullptr) {
        return ERR_NO_SOURCE;
    }
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    const int result = guarded([&]() -> int {
        ControlProgram* program = nullptr;
        int code = keyProgram(program);
        if (code != MV_OK) {
            return code;
        }
        // A copy the library may read and rewrite, with room for the 16 digits and the zero byte
        // it writes, wiped when it goes.
        morvane::SecretText copy(key_text, MV_KEY_TEXT_SIZE);
        code = program->setKeyParity(copy.data());
        if (code == MV_OK) {
            std::memcpy(out, copy.data(), MV_KEY_TEXT_LENGTH);
            out[MV_KEY_TEXT_LENGTH] = '\0';
        }
        return code;
    });
    morvane::os::clearStackAndRegisters();
    return result;
}

int MV_CALL mv_random_key(char out[MV_KEY_TEXT_SIZE], int odd_parity) {
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    if (odd_parity != 0 && odd_parity != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    return guarded([&]() -> int {
        std::unique_ptr<ControlProgram> program;
        int code = startControlProgram(program);
        if (code == MV_OK) {
            // Setting ParityCheck makes a fresh key, which reading RandomKey replaces anyway.
            code = program->setNumber("ParityCheck", odd_parity);
        }
        morvane::Secret<std::array<char, MV_KEY_TEXT_SIZE>> held;
        char* const key = held.value.data();
        if (code == MV_OK) {
            code = program->readText("RandomKey", key, held.value.size());
        }
        if (code == MV_OK && key[0] == '\0') {
            // No key rather than a guessable one; Status says why.
            code = program->status();
            code = code == MV_OK ? MV_ERR_HOST : code;
        }
        if (code == MV_OK) {
            std::memcpy(out, key, held.value.size());
        }
        return code;
    });
}

int MV_CALL mv_control_version(char out[MV_VERSION_TEXT_SIZE]) {
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    return guarded([&]() -> int {
        std::unique_ptr<ControlProgram> program;
        const int code = startControlProgram(program);
        return code == MV_OK ? program->readText("Version", out, MV_VERSION_TEXT_SIZE) : code;
    });
}

int MV_CALL mv_library_path(const char* path) {
    return guarded([&]() -> int {
        if (path == nullptr) {
            if (!chosenLibrary().empty()) {
                forgetKeyProgram();
            }
            chosenLibrary().clear();
            return MV_OK;
        }
        return choose(path);
    });
}

#if defined(_WIN32)
int MV_CALL mv_library_path_w(const wchar_t* path) {
    if (path == nullptr) {
        return mv_library_path(nullptr);
    }
    return guarded([&]() -> int {
        std::string utf8 = morvane::api::utf8Path(path);
        return utf8.empty() ? MV_ERR_NO_LIBRARY : choose(std::move(utf8));
    });
}
#endif

const char* MV_CALL mv_error_name(int code) {
    switch (code) {
        case MV_ERR_NO_LIBRARY:
            return "MV_ERR_NO_LIBRARY";
        case MV_ERR_HOST:
            return "MV_ERR_HOST";
        case MV_ERR_OVERLAP:
            return "MV_ERR_OVERLAP";
        case MV_ERR_IV_NOT_HEX:
            return "MV_ERR_IV_NOT_HEX";
        case MV_ERR_BAD_DIRECTION:
            return "MV_ERR_BAD_DIRECTION";
        case MV_ERR_BAD_PADDING_CHOICE:
            return "MV_ERR_BAD_PADDING_CHOICE";
        case MV_ERR_BUFFER_NOT_WHOLE_UNITS:
            return "MV_ERR_BUFFER_NOT_WHOLE_UNITS";
        case MV_ERR_NOT_WHOLE_BLOCKS:
            return "MV_ERR_NOT_WHOLE_BLOCKS";
        case MV_ERR_BAD_PADDING:
            return "MV_ERR_BAD_PADDING";
        case MV_ERR_NO_ROOM:
            return "MV_ERR_NO_ROOM";
        case MV_ERR_STREAM_DONE:
            return "MV_ERR_STREAM_DONE";
        default:
            return mv_status_name(code);
    }
}

const char* MV_CALL mv_error_meaning(int code) {
    switch (code) {
        case MV_ERR_NO_LIBRARY:
            return "the control's library or the host stand-in cannot be loaded";
        case MV_ERR_HOST:
            return "the host stand-in refused a request";
        case MV_ERR_OVERLAP:
            return "the output and the input partly overlap";
        case MV_ERR_IV_NOT_HEX:
            return "vector text holds a character that is not a hex digit";
        case MV_ERR_BAD_DIRECTION:
            return "direction is neither encrypt nor decrypt";
        case MV_ERR_BAD_PADDING_CHOICE:
            return "padding not known, or not one this mode takes";
        case MV_ERR_BUFFER_NOT_WHOLE_UNITS:
            return "with this padding the buffer size must be whole units";
        case MV_ERR_NOT_WHOLE_BLOCKS:
            return "padded cipher text is not a whole number of 8-byte blocks";
        case MV_ERR_BAD_PADDING:
            return "the padding at the end of the decrypted data is not valid";
        case MV_ERR_NO_ROOM:
            return "the output has too little room";
        case MV_ERR_STREAM_DONE:
            return "the stream is finished";
        default:
            return mv_status_meaning(code);
    }
}

}  // extern "C"
