/* Morvane for programs: the Tarnwell control's DES cipher behind a small C interface, for
 * programs that must read or write the data of a Visual Basic program that used the control.
 *
 * Each open cipher is a cipher record of its own, set from the control's properties (DESMode,
 * BlockSize, BufferSize, ParityCheck, CipherKey, InitVector) with the control's checks, and run
 * by the same engine, mode functions and record rule that the control's MVENCRYPTBUFFER and
 * MVDECRYPTBUFFER run. The data therefore comes out as the control makes it:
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
 * A failure to open leaves nothing open. Key and vector text is never copied; close wipes the
 * key, its schedule and the chain. mv_cipher_open reads key and vector text as the control
 * does: no further than its first 16 characters (or its zero byte, if that comes first), the
 * rest ignored. The streams and the batches read it as the morvane tool does, to its zero
 * byte: exactly 16 hexadecimal digits, blanks (space, tab, line ends) before and after them
 * aside. Text with any other character, or with more than 16 digits, is then not hex
 * (ERR_KEY_NOT_HEX, MV_ERR_IV_NOT_HEX for a vector); fewer digits are too short
 * (ERR_KEY_TOO_SHORT, ERR_IV_TOO_SHORT).
 *
 * Handles: an mv_cipher* or mv_stream* is a token, not an address. A closed one, one never
 * opened, or one of the other kind is refused with ERR_BAD_HANDLE, and closing again does
 * nothing. There is no limit on open ciphers and streams but memory.
 *
 * Threads: each cipher or stream belongs to one thread at a time (a program may hand it to
 * another thread between calls); different ciphers and streams run in parallel on as many
 * threads as the program likes, with no lock between them. The key text functions may be
 * called from any thread at any time.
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

/* The calling convention of every function: __stdcall in 32-bit Windows, the convention of the
 * Windows API, which VBA, VB6 (Declare) and .NET (DllImport) call by default, exported under
 * the plain names; elsewhere the platform's only convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define MV_CALL __stdcall
#else
#define MV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Failures that are not the control's: the file mv_library_path names cannot be read, or is
 * not the Tarnwell control's library; */
#define MV_ERR_NO_LIBRARY 200
/* kept for the programs that test for it: this library no longer returns it; */
#define MV_ERR_HOST 201
/* `out` and `in` share some bytes but do not start at the same address; */
#define MV_ERR_OVERLAP 202
/* the vector's text holds a character that is not a hex digit: the control's ERR_KEY_NOT_HEX
 * for InitVector, told apart from the key's; */
#define MV_ERR_IV_NOT_HEX 203
/* a stream's direction is neither MV_ENCRYPT nor MV_DECRYPT; */
#define MV_ERR_BAD_DIRECTION 204
/* a stream's padding is not one of MV_PADDING_*, or not one this mode takes (pkcs7 only in ECB
 * and CBC, the stream tail only in CFB and OFB); */
#define MV_ERR_BAD_PADDING_CHOICE 205
/* with pkcs7 or the stream tail, buffer_size must be a multiple of the unit; */
#define MV_ERR_BUFFER_NOT_WHOLE_UNITS 206
/* padded cipher text is not a whole number of 8-byte blocks, or is empty; */
#define MV_ERR_NOT_WHOLE_BLOCKS 207
/* the padding at the end of the decrypted data is not valid PKCS #7 padding (a wrong key or
 * vector, damaged data, or data not padded); */
#define MV_ERR_BAD_PADDING 208
/* `out` has too little room for what the call writes (nothing was read or written); */
#define MV_ERR_NO_ROOM 209
/* the stream was finished: close it. */
#define MV_ERR_STREAM_DONE 210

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
 *                  (the control's rule; the streams and batches take exactly 16)
 *   iv_text        InitVector, as key_text; may be NULL in ECB, which uses none
 * Returns 0, or ERR_NO_DEST (cipher is NULL), ERR_BAD_MODE, ERR_BAD_BLOCK_SIZE, ERR_NO_BUFFER
 * (buffer_size 0), ERR_NO_MEMORY (a buffer size the control cannot take), ERR_BAD_PARITY_FLAG,
 * ERR_NO_KEY, ERR_KEY_TOO_SHORT, ERR_KEY_NOT_HEX, ERR_KEY_PARITY, ERR_NO_IV, ERR_IV_TOO_SHORT,
 * MV_ERR_IV_NOT_HEX, or ERR_NO_MEMORY when no memory is left for the cipher. Each code names
 * the one setting it refuses: ERR_KEY_NOT_HEX is the key's, MV_ERR_IV_NOT_HEX the
 * vector's (the control says ERR_KEY_NOT_HEX for both). A vector given in ECB is set, and so
 * checked, as the control does. */
MV_API int MV_CALL mv_cipher_open(mv_cipher** cipher, int mode, int feedback_bits, int buffer_size,
                                  int parity_check, const char* key_text, const char* iv_text);

/* Encrypts or decrypts `size` bytes of `in` into `out` as described above. `out` and `in` may
 * be the same buffer or apart, but may not partly overlap; with a size of 0 either may be NULL.
 * Returns 0, or ERR_BAD_HANDLE (cipher is not an open cipher), ERR_NO_SOURCE (in is NULL, or
 * in + size runs past the end of memory), ERR_NO_DEST (the same for out), MV_ERR_OVERLAP, or
 * ERR_NO_MEMORY (no memory for the key's bitsliced form); after each of these nothing was
 * written and the chain is where it was. */
MV_API int MV_CALL mv_cipher_encrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in,
                                     size_t size);
MV_API int MV_CALL mv_cipher_decrypt(mv_cipher* cipher, uint8_t* out, const uint8_t* in,
                                     size_t size);

/* Restarts the chain from the vector given at open (MVRESET). 0 or ERR_BAD_HANDLE. */
MV_API int MV_CALL mv_cipher_reset(mv_cipher* cipher);

/* Wipes and frees the cipher. NULL, a closed cipher and any other token are ignored. */
MV_API void MV_CALL mv_cipher_close(mv_cipher* cipher);

/* Key text functions, needing no open cipher. */

/* 1 when the first 16 digits of key_text name one of DES's weak or semi-weak keys, parity bits
 * included, 0 when they do not (MVWEAKKEYCH). Text that is not key text gets a status instead,
 * so that "cannot tell" is never read as "not weak": ERR_NO_SOURCE (NULL), ERR_KEY_TOO_SHORT,
 * ERR_KEY_NOT_HEX. Test for 1 and 0, never for nonzero. */
MV_API int MV_CALL mv_key_is_weak(const char* key_text);
/* Writes key_text with odd parity in every byte as 16 lower-case digits and a zero byte
 * (MVSETKEYCHPARITY); `out` may be key_text itself. Returns 0, ERR_NO_SOURCE, ERR_NO_DEST,
 * ERR_KEY_TOO_SHORT or ERR_KEY_NOT_HEX; on failure `out` is left alone. */
MV_API int MV_CALL mv_key_set_parity(char out[MV_KEY_TEXT_SIZE], const char* key_text);
/* Writes a fresh key as the control's RandomKey property makes it: 16 lower-case digits and a
 * zero byte, never a weak key, with odd parity when odd_parity is 1. Returns 0, ERR_NO_DEST,
 * ERR_BAD_PARITY_FLAG or ERR_NO_ENTROPY (no key rather than a guessable one; `out` is left
 * alone). */
MV_API int MV_CALL mv_random_key(char out[MV_KEY_TEXT_SIZE], int odd_parity);

/* Writes the control's Version property ("1.10"). Returns 0 or ERR_NO_DEST. */
MV_API int MV_CALL mv_control_version(char out[MV_VERSION_TEXT_SIZE]);

/* Kept for programs written when ciphers loaded morvane.vbx: the engine is now part of this
 * library, so the file named is only checked (loaded through the host stand-in and let go).
 * Returns 0 (also for NULL), or MV_ERR_NO_LIBRARY when the file cannot be read or is not the
 * Tarnwell control's library. Ciphers opened afterwards are the same either way. */
MV_API int MV_CALL mv_library_path(const char* path);

#if defined(_WIN32)
/* mv_library_path for a path in UTF-16, as Windows names files: any folder name, also one with
 * characters outside the ANSI code page (which the char version, reading UTF-8, cannot get
 * from a program that passes ANSI text). */
MV_API int MV_CALL mv_library_path_w(const wchar_t* path);
#endif

/* Streams: the tool's tail rules over a cipher, for data of any length in pieces of any size.
 * The same settings give the same bytes as the morvane tool's encrypt and decrypt, and, with
 * the default padding, as openssl enc with -des-ecb, -des-cbc, -des-cfb8 (CFB at 8 bits),
 * -des-cfb and -des-ofb (at 64 bits).
 *
 * The data goes through in records of buffer_size bytes as with mv_cipher_encrypt, in one chain
 * from the first piece to the last, however it is cut into pieces; the stream keeps what does
 * not yet fill a record (and, decrypting with pkcs7, the last block) until more comes or the
 * stream is finished. The tail, the end of the data, is made whole by the padding:
 *   MV_PADDING_NONE     the control's own: a last partial unit is copied as it is, as in every
 *                       record (buffer_size may then be any size)
 *   MV_PADDING_PKCS7    ECB and CBC: encryption appends 1 to 8 bytes of their count, decryption
 *                       checks and strips them (PKCS #7, as openssl enc)
 *   MV_PADDING_STREAM   CFB and OFB: a last partial unit is transformed as a whole unit of its
 *                       own and only its first bytes kept, as a stream cipher (and openssl enc)
 *   MV_PADDING_DEFAULT  pkcs7 in ECB and CBC, the stream tail in CFB and OFB
 * With pkcs7 or the stream tail, buffer_size must be whole units (8 bytes in ECB and CBC,
 * feedback_bits / 8 in CFB and OFB); a buffer_size of 0 takes the tool's default, the largest
 * multiple of the unit not above 8192. */
#define MV_ENCRYPT 1
#define MV_DECRYPT 0
#define MV_PADDING_DEFAULT 0
#define MV_PADDING_NONE 1
#define MV_PADDING_PKCS7 2
#define MV_PADDING_STREAM 3
/* The default buffer size's upper bound. */
#define MV_STREAM_DEFAULT_BUFFER_SIZE 8192
/* Room in `out` that is always enough: mv_stream_update writes at most
 * MV_STREAM_ROOM(in_size, buffer_size) bytes, mv_stream_final at most MV_STREAM_ROOM(0,
 * buffer_size), for the buffer_size given at open (0 for the default). */
#define MV_STREAM_ROOM(in_size, buffer_size) \
    ((in_size) + ((buffer_size) == 0 ? MV_STREAM_DEFAULT_BUFFER_SIZE : (size_t)(buffer_size)) + 8)

typedef struct mv_stream mv_stream;

/* Opens a stream and stores it in *stream (NULL on failure). direction is MV_ENCRYPT or
 * MV_DECRYPT, padding one of MV_PADDING_*, the other settings as mv_cipher_open's, but key_text
 * and iv_text exactly 16 hexadecimal digits (blanks around them aside). Returns 0, the codes of
 * mv_cipher_open (ERR_NO_DEST when stream is NULL), MV_ERR_BAD_DIRECTION,
 * MV_ERR_BAD_PADDING_CHOICE or MV_ERR_BUFFER_NOT_WHOLE_UNITS. With buffer_size 0 a width the
 * mode does not take is ERR_BAD_BLOCK_SIZE, before the settings after it are checked (the
 * default size is made of the width). */
MV_API int MV_CALL mv_stream_open(mv_stream** stream, int direction, int mode, int feedback_bits,
                                  int padding, int buffer_size, int parity_check,
                                  const char* key_text, const char* iv_text);

/* Takes `in_size` bytes of `in` and writes what is ready into `out`, which has room for
 * `out_room` bytes, storing the count in *out_size. `out` and `in` may be the same buffer (then
 * it needs the room of `out`), or apart, but may not partly overlap; with a size of 0 `in` may
 * be NULL. Returns 0, or ERR_BAD_HANDLE (stream is not an open stream), ERR_NO_SOURCE (in is NULL
 * or in + in_size runs past the end of memory), ERR_NO_DEST (out or out_size is NULL),
 * MV_ERR_OVERLAP, MV_ERR_NO_ROOM (also for a size whose output no size_t can count; after each
 * of these nothing was taken or written: call again), MV_ERR_STREAM_DONE, or a code of the
 * control's. A stream that failed
 * otherwise, here or in mv_stream_final, gives that code again to every later call. */
MV_API int MV_CALL mv_stream_update(mv_stream* stream, uint8_t* out, size_t out_room,
                                    size_t* out_size, const uint8_t* in, size_t in_size);

/* Ends the data: writes the rest, its tail made whole by the padding, and finishes the stream.
 * Returns 0, or ERR_BAD_HANDLE, ERR_NO_DEST, MV_ERR_NO_ROOM (nothing written: call again),
 * MV_ERR_NOT_WHOLE_BLOCKS or MV_ERR_BAD_PADDING (decrypting with pkcs7; nothing written),
 * MV_ERR_STREAM_DONE, or a code of the control's. */
MV_API int MV_CALL mv_stream_final(mv_stream* stream, uint8_t* out, size_t out_room,
                                   size_t* out_size);

/* Wipes and frees the stream and what it held. NULL, a closed stream and any other token are
 * ignored. */
MV_API void MV_CALL mv_stream_close(mv_stream* stream);

/* Batches of records: many short records, each encrypted or decrypted on its own from the same
 * key, each its own chain from its own vector (or one shared vector), with the chosen padding:
 * a database column, a message queue, a file of fields. The result of each record is what one
 * stream with buffer_size 0 gives it: mv_stream_open with the call's settings and the record's
 * vector, mv_stream_update with the record, mv_stream_final. Independent records run side by
 * side through the bitsliced engine, so CBC and CFB encryption are as fast as the modes whose
 * blocks are all known.
 *
 * Each record is described by an mv_record. The call reads in, in_size, out, out_room, iv and
 * iv_text, and writes out_size and status. */
typedef struct mv_record {
    const uint8_t* in; /* the record; may be NULL when in_size is 0 */
    size_t in_size;
    uint8_t* out;        /* room for out_room bytes; may be `in` itself, or apart */
    size_t out_room;     /* MV_RECORD_ROOM(in_size) is always enough */
    const uint8_t* iv;   /* the record's vector as 8 bytes, or NULL for iv_text */
    const char* iv_text; /* the record's vector as text, or NULL for the call's iv_text */
    size_t out_size;     /* written: the bytes of out that hold the result */
    int status;          /* written: 0, or the record's code (then out_size is 0) */
} mv_record;

/* Room in a record's `out` that is always enough: pkcs7 encryption adds up to 8 bytes. */
#define MV_RECORD_ROOM(in_size) ((in_size) + 8)

/* Encrypts (MV_ENCRYPT) or decrypts (MV_DECRYPT) `count` records. mode, feedback_bits, padding,
 * parity_check and key_text are mv_stream_open's (key and vector text exactly 16 digits, blanks
 * around them aside, as there); iv_text is the vector of every record whose own iv and iv_text
 * are NULL (it may be NULL when every record has its own, and in ECB).
 * Returns 0 when every record succeeded; the code of a setting mv_stream_open refuses (then
 * every record has that status and nothing was written: ERR_NO_DEST when records is NULL and
 * count is not 0); or the status of the first record that failed, with every record's status
 * set. A record fails on its own, the others unaffected, with ERR_NO_IV, ERR_IV_TOO_SHORT,
 * MV_ERR_IV_NOT_HEX, ERR_NO_SOURCE (in is NULL), ERR_NO_DEST (out is NULL), MV_ERR_NO_ROOM,
 * MV_ERR_OVERLAP, MV_ERR_NOT_WHOLE_BLOCKS or MV_ERR_BAD_PADDING (decrypting with pkcs7; then the
 * bytes of out the record covered are zeros). */
MV_API int MV_CALL mv_records_transform(int direction, int mode, int feedback_bits, int padding,
                                        int parity_check, const char* key_text, const char* iv_text,
                                        mv_record* records, size_t count);

/* "ERR_KEY_NOT_HEX" for 109, "OK" for 0, "MV_ERR_NO_LIBRARY" for 200; "UNKNOWN_STATUS" for a
 * code this library never returns. */
MV_API const char* MV_CALL mv_error_name(int code);
/* A short reason in plain words: "key text holds a character that is not a hex digit". */
MV_API const char* MV_CALL mv_error_meaning(int code);

#ifdef __cplusplus
}
#endif

#endif
