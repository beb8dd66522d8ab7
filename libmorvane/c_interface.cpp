// The C interface's ciphers and key text functions: each cipher a record of its own, run by the
// engine directly; every C++ failure inside turned into a status code.
#include "morvane/cipher.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "instances/key_text.hpp"
#include "libmorvane/c_edge.hpp"
#include "libmorvane/cipher_record.hpp"
#include "libmorvane/handles.hpp"
#include "libmorvane/module_location.hpp"
#include "os/secret_memory.hpp"
#include "record/control_version.hpp"
#include "secret/secret.hpp"

using morvane::api::CipherRecord;
using morvane::api::CipherSettings;
using morvane::api::Direction;
using morvane::api::guarded;
using morvane::api::HandleKind;

namespace {

// Key text of `key` into `out`: 16 lower-case digits and a zero byte, made in the holder first.
void writeKeyText(const morvane::Block& key, char out[MV_KEY_TEXT_SIZE]) {
    morvane::Secret<std::array<char, MV_KEY_TEXT_SIZE>> text;
    morvane::formatKeyText(key, text.value);
    std::memcpy(out, text.value.data(), MV_KEY_TEXT_SIZE);
}

// The pointer a caller holds is a table token cast to a pointer type, not the address of a record,
// so it must be looked up here and never dereferenced. Callers take a null result as
// ERR_BAD_HANDLE.
CipherRecord* cipherOf(const mv_cipher* cipher) {
    return morvane::api::find<CipherRecord>(cipher, HandleKind::Cipher);
}

// Shared body of mv_cipher_encrypt and mv_cipher_decrypt. The checks run in a fixed order (handle,
// size, source, destination, overlap) and the first failure is returned before the record is
// touched. With a size above 0, two null buffers therefore give ERR_NO_SOURCE, while an unknown
// handle gives ERR_BAD_HANDLE even for size 0.
int transform(mv_cipher* cipher, Direction direction, uint8_t* out, const uint8_t* in,
              size_t size) {
    CipherRecord* record = cipherOf(cipher);
    if (record == nullptr) {
        return ERR_BAD_HANDLE;
    }
    if (size == 0) {
        return MV_OK;  // nothing to read or write, as with an empty buffer that has no address
    }
    // A range that runs past the end of memory is no buffer at all.
    if (in == nullptr || !morvane::api::rangeFits(in, size)) {
        return ERR_NO_SOURCE;
    }
    if (out == nullptr || !morvane::api::rangeFits(out, size)) {
        return ERR_NO_DEST;
    }
    // Comes after both rangeFits checks, so the two ranges compared here are known not to run past
    // the end of memory.
    if (morvane::api::partlyOverlap(out, size, in, size)) {
        return MV_ERR_OVERLAP;
    }
    // The callers are C functions, so no exception may leave: a failed allocation comes back as
    // ERR_NO_MEMORY, any other exception as MV_ERR_HOST.
    return guarded([&]() -> int {
        record->transform(direction, out, in, size);
        return MV_OK;
    });
}

// Draws from the library's random source, which one thread at a time may use.
std::mutex& randomSourceLock() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static std::mutex lock;
    return lock;
}

}  // namespace

extern "C" {

// Sets the caller's pointer to null before anything can fail, so after every error except a null
// `cipher` it holds null and not an old value. On success it holds a token that must be given back
// through mv_cipher_close.
int MV_CALL mv_cipher_open(mv_cipher** cipher, int mode, int feedback_bits, int buffer_size,
                           int parity_check, const char* key_text, const char* iv_text) {
    if (cipher == nullptr) {
        return ERR_NO_DEST;
    }
    *cipher = nullptr;
    return guarded([&]() -> int {
        std::unique_ptr<CipherRecord> opened;
        const CipherSettings settings{mode, feedback_bits, buffer_size, parity_check};
        const int code = CipherRecord::open(settings, key_text, iv_text, opened);
        if (code == MV_OK) {
            // Registered through get() while `opened` still owns the record: if addHandle throws,
            // the record is destroyed on the way out. Releasing it first would leak it in that
            // case.
            const std::uintptr_t token = morvane::api::addHandle(HandleKind::Cipher, opened.get());
            // The table holds it now.
            static_cast<void>(opened.release());
            *cipher = reinterpret_cast<mv_cipher*>(token);
        }
        return code;
    });
}

int MV_CALL mv_cipher_encrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size) {
    return transform(cipher, Direction::Encrypt, out, in, size);
}

int MV_CALL mv_cipher_decrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size) {
    return transform(cipher, Direction::Decrypt, out, in, size);
}

int MV_CALL mv_cipher_reset(mv_cipher* cipher) {
    CipherRecord* record = cipherOf(cipher);
    if (record == nullptr) {
        return ERR_BAD_HANDLE;
    }
    record->reset();
    return MV_OK;
}

// removeHandle takes the record out of the table and hands its ownership back, so the delete here
// is the one that ends it. The cast relies on HandleKind::Cipher being registered with
// CipherRecord objects, as mv_cipher_open does. Deleting a null result does nothing.
void MV_CALL mv_cipher_close(mv_cipher* cipher) {
    // The record wipes its key, schedule, chain and masks as it goes.
    delete static_cast<CipherRecord*>(
        morvane::api::removeHandle(reinterpret_cast<std::uintptr_t>(cipher), HandleKind::Cipher));
}

// One int carries both the answer and the errors: 1 for weak, 0 for not weak, otherwise a status
// code such as 108 or 109. Callers must compare with 1, since a test for non-zero would take an
// error for a weak key. For example, "0101010101010101" gives 1, and a text of 15 digits gives
// 108.
int MV_CALL mv_key_is_weak(const char* key_text) {
    if (key_text == nullptr) {
        return ERR_NO_SOURCE;
    }
    int answer = MV_OK;
    {
        morvane::Secret<morvane::Block> key;
        const std::int16_t parsed = morvane::parseKeyText(key_text, key.value);
        // Parity bits included, as MVWEAKKEYCH compares.
        answer = parsed != MV_OK ? parsed : morvane::isWeakKey(key.value) ? 1 : 0;
    }
    // Runs after the inner block has closed, so the key holder's destructor is already done when
    // the stack is cleared. `answer` lives outside that block to outlast it.
    morvane::os::clearStackAndRegisters();
    return answer;
}

// Changes only the lowest bit of a key byte, and only where the count of one bits is even: A0 has
// two, so it becomes a1, while 13 has three and stays 13. When the text does not parse, `out` is
// left unwritten.
int MV_CALL mv_key_set_parity(char out[MV_KEY_TEXT_SIZE], const char* key_text) {
    if (key_text == nullptr) {
        return ERR_NO_SOURCE;
    }
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    int code = MV_OK;
    {
        morvane::Secret<morvane::Block> key;
        code = morvane::parseKeyText(key_text, key.value);
        if (code == MV_OK) {
            morvane::setOddParity(key.value);
            // Written only now: `out` may be key_text itself.
            writeKeyText(key.value, out);
        }
    }
    morvane::os::clearStackAndRegisters();
    return code;
}

// Both arguments are checked before any random bytes are drawn, and `out` is written only once a
// key has been made.
int MV_CALL mv_random_key(char out[MV_KEY_TEXT_SIZE], int odd_parity) {
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    if (odd_parity != 0 && odd_parity != 1) {
        return ERR_BAD_PARITY_FLAG;
    }
    int code = MV_OK;
    {
        // The control's RandomKey: never a weak key, odd parity when ParityCheck is 1.
        morvane::Secret<morvane::Block> key;
        {
            // The lock covers the draw alone; parity and text work on this call's own key and need
            // no lock.
            const std::lock_guard<std::mutex> hold(randomSourceLock());
            code = morvane::makeRandomKey(key.value.data());
        }
        if (code == MV_OK) {
            if (odd_parity == 1) {
                morvane::setOddParity(key.value);
            }
            writeKeyText(key.value, out);
        }
    }
    morvane::os::clearStackAndRegisters();
    return code;
}

int MV_CALL mv_control_version(char out[MV_VERSION_TEXT_SIZE]) {
    if (out == nullptr) {
        return ERR_NO_DEST;
    }
    // The whole array is copied into the caller's buffer, so a version text that outgrew
    // MV_VERSION_TEXT_SIZE stops the build instead of overrunning that buffer.
    static_assert(sizeof morvane::ControlVersionText <= MV_VERSION_TEXT_SIZE);
    std::memcpy(out, morvane::ControlVersionText, sizeof morvane::ControlVersionText);
    return MV_OK;
}

// A null path names no library to check and counts as success.
int MV_CALL mv_library_path(const char* path) {
    if (path == nullptr) {
        return MV_OK;
    }
    return guarded(
        [&]() -> int { return morvane::api::isControlLibrary(path) ? MV_OK : MV_ERR_NO_LIBRARY; });
}

#if defined(_WIN32)
int MV_CALL mv_library_path_w(const wchar_t* path) {
    if (path == nullptr) {
        return MV_OK;
    }
    return guarded([&]() -> int {
        const std::string utf8 = morvane::api::utf8Path(path);
        // An empty conversion result is answered with MV_ERR_NO_LIBRARY without asking
        // isControlLibrary.
        return !utf8.empty() && morvane::api::isControlLibrary(utf8) ? MV_OK : MV_ERR_NO_LIBRARY;
    });
}
#endif

// Names the codes this interface adds and passes the rest to mv_status_name, so 102 gives
// "ERR_NO_KEY". A new code needs a case both here and in mv_error_meaning, or it is reported as
// unknown. The strings are literals, which the caller must not free.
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
