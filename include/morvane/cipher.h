/* Morvane for programs: the Tarnwell control's DES cipher behind a small C interface, for
 * programs that must read or write the data of a Visual Basic program that used the control.
 *
 * Each open cipher is one Tarnwell control, drawn on a Visual Basic run-time program of the
 * host stand-in; opening sets its properties (DESMode, BlockSize, BufferSize, ParityCheck,
 * CipherKey, InitVector) and transforming calls MVENCRYPTBUFFER or MVDECRYPTBUFFER with its
 * Handle, exactly as such a program did. The data therefore comes out as the control made it:
 *
 *   - The data goes through in consecutive records of buffer_size bytes, all in one chain; the
 *     last record of a call covers what is left, if that is less.
 *   - In each record the whole units are transformed (8 bytes in ECB and CBC, feedback_bits / 8
 *     bytes in CFB and OFB) and the bytes after the last whole unit are copied unchanged. This
 *     is not padding: a record shorter than a unit is copied as it is.
 *   - The chain carries on from call to call, whatever the direction, until mv_cipher_reset.
 *     Splitting data over several calls gives the same bytes as one call as long as every call
 *     but the last covers a multiple of buffer_size bytes.
 *
 * Every function returns 0 (MV_OK) or a status code: those of the control (morvane/status.h),
 * or one of the MV_ERR_ codes below where the failure is not the control's. Nothing is thrown.
 * A failure to open leaves nothing open. Key and vector text is copied only for as long as a
 * call needs it and wiped afterwards; close wipes the control's key.
 *
 * The library finds morvane.vbx, the host stand-in and the help file in morvane/ beside itself
 * (or beside itself, in a build tree), unless mv_library_path names another morvane.vbx.
 *
 * Calls may come from any thread; they are serialised, since the control's library holds one
 * set of 20 cipher instances for the whole process. At most 20 ciphers are open at a time.
 *
 * Single DES is broken: use this to read and write existing data, not to protect new data. */
#ifndef MORVANE_CIPHER_H
#define MORVANE_CIPHER_H

#include <stddef.h>
#include <stdint.h>

#include "morvane/status.h"
#include "morvane/tarnwell.h"

/* libmorvane is a library of its own beside morvane.vbx, so it has its own export mark. */
#if defined(_WIN32)
#if defined(MORVANE_BUILDING_API)
#define MV_API __declspec(dllexport)
#else
#define MV_API __declspec(dllimport)
#endif
#else
#define MV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Failures that are not the control's: morvane.vbx or the host stand-in could not be loaded,
 * or the file is not the Tarnwell control's library; */
#define MV_ERR_NO_LIBRARY 200
/* the host stand-in refused what a Visual Basic program asks of it (drawing the control,
 * setting or reading a property). */
#define MV_ERR_HOST 201

/* Room for key text written by this library: 16 lower-case digits and a zero byte. */
#define MV_KEY_TEXT_SIZE MV_KEY_TEXT_ROOM
/* Room for the control's Version text ("1.10") and its zero byte. */
#define MV_VERSION_TEXT_SIZE 16

typedef struct mv_cipher mv_cipher;

/* Opens a cipher and stores it in *cipher (NULL on failure).
 *   mode           MV_MODE_ECB, MV_MODE_CBC, MV_MODE_CFB or MV_MODE_OFB (DESMode)
 *   feedback_bits  BlockSize: 64 in ECB and CBC; 8 to 64 in steps of 8 in CFB and OFB
 *   buffer_size    BufferSize: bytes per record, 1 to MV_BUFFER_SIZE_MAX
 *   parity_check   ParityCheck: 1 refuses a key with a byte of even parity, 0 does not
 *   key_text       CipherKey: at least 16 hexadecimal digits, only the first 16 are read
 *   iv_text        InitVector, as key_text; may be NULL in ECB, which uses none
 * Returns 0, or ERR_NO_DEST (cipher is NULL), ERR_BAD_MODE, ERR_BAD_BLOCK_SIZE, ERR_NO_BUFFER
 * (buffer_size 0), ERR_NO_MEMORY (a buffer size the control cannot take), ERR_BAD_PARITY_FLAG,
 * ERR_NO_KEY, ERR_KEY_TOO_SHORT, ERR_KEY_NOT_HEX, ERR_KEY_PARITY, ERR_NO_IV, ERR_IV_TOO_SHORT,
 * ERR_NO_SLOT (20 ciphers are open), MV_ERR_NO_LIBRARY or MV_ERR_HOST. Each names the setting
 * it refuses except ERR_KEY_NOT_HEX, which the control gives for key and vector text alike:
 * mv_key_set_parity on the key text tells them apart. A vector given in ECB is set, and so
 * checked, as the control does. */
MV_API int mv_cipher_open(mv_cipher** cipher, int mode, int feedback_bits, int buffer_size,
                          int parity_check, const char* key_text, const char* iv_text);

/* Encrypts or decrypts `size` bytes of `in` into `out` as described above. `out` and `in` may
 * be the same buffer; with a size of 0 either may be NULL. Returns 0, or ERR_BAD_HANDLE (cipher is
 * NULL), ERR_NO_SOURCE (in is NULL), ERR_NO_DEST (out is NULL), or ERR_NO_MEMORY when the host has
 * no memory for the last record's size; after that last failure `out` is incomplete and the chain
 * has moved on. */
MV_API int mv_cipher_encrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size);
MV_API int mv_cipher_decrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in, size_t size);

/* Restarts the chain from the vector given at open (MVRESET). 0 or ERR_BAD_HANDLE. */
MV_API int mv_cipher_reset(mv_cipher* cipher);

/* Destroys the control, which frees its cipher instance and wipes its key. NULL is allowed. */
MV_API void mv_cipher_close(mv_cipher* cipher);

/* Key text functions, needing no open cipher. */

/* 1 when the first 16 digits of key_text name one of DES's weak or semi-weak keys, parity bits
 * included, else 0 (also for NULL and for text that is not key text) (MVWEAKKEYCH); or
 * MV_ERR_NO_LIBRARY or MV_ERR_HOST when the library cannot answer, which a test for nonzero
 * takes as weak. */
MV_API int mv_key_is_weak(const char* key_text);
/* Writes key_text with odd parity in every byte as 16 lower-case digits and a zero byte
 * (MVSETKEYCHPARITY). Returns 0, ERR_NO_SOURCE, ERR_NO_DEST, ERR_KEY_TOO_SHORT,
 * ERR_KEY_NOT_HEX, MV_ERR_NO_LIBRARY or MV_ERR_HOST; on failure `out` is left alone. */
MV_API int mv_key_set_parity(char out[MV_KEY_TEXT_SIZE], const char* key_text);
/* Writes a fresh key from the control's RandomKey property: 16 lower-case digits and a zero
 * byte, never a weak key, with odd parity when odd_parity is 1. Returns 0, ERR_NO_DEST,
 * ERR_BAD_PARITY_FLAG, ERR_NO_SLOT, ERR_NO_ENTROPY (no key rather than a guessable one; `out`
 * is left alone), MV_ERR_NO_LIBRARY or MV_ERR_HOST. */
MV_API int mv_random_key(char out[MV_KEY_TEXT_SIZE], int odd_parity);

/* Writes the control's Version property ("1.10"). Returns 0, ERR_NO_DEST, ERR_NO_SLOT,
 * MV_ERR_NO_LIBRARY or MV_ERR_HOST. */
MV_API int mv_control_version(char out[MV_VERSION_TEXT_SIZE]);

/* Names the morvane.vbx that ciphers opened from now on load; NULL goes back to the one beside
 * this library. Returns 0, or MV_ERR_NO_LIBRARY when the file cannot be read (the choice is
 * then left as it was). */
MV_API int mv_library_path(const char* path);

/* "ERR_KEY_NOT_HEX" for 109, "OK" for 0, "MV_ERR_NO_LIBRARY" for 200; "UNKNOWN_STATUS" for a
 * code this library never returns. */
MV_API const char* mv_error_name(int code);
/* A short reason in plain words: "key text holds a character that is not a hex digit". */
MV_API const char* mv_error_meaning(int code);

#ifdef __cplusplus
}
#endif

#endif
