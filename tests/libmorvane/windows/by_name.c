/* What a VBA or .NET program does: put the folder on the DLL search path (MvUseFolder in
 * Morvane.bas), load morvane.dll from there, find each function by its plain name and call it
 * with the __stdcall convention of the Windows API (the only convention in 64-bit Windows).
 * The folder's name may hold characters outside the ANSI code page: the control's library is
 * chosen by its UTF-16 path (mv_library_path_w, as CharSet.Unicode and StrPtr pass it), and a
 * stream writes what openssl enc -des-cbc writes.
 *
 *     by_name FOLDER        exit status 0 when all is well */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
/* clang-format off */
#include <windows.h>
#include <shellapi.h>
/* clang-format on */

typedef const char*(WINAPI* ErrorName)(int code);
typedef int(WINAPI* SetParity)(char* out, const char* key_text);
typedef int(WINAPI* Open)(void** cipher, int mode, int feedback_bits, int buffer_size,
                          int parity_check, const char* key_text, const char* iv_text);
typedef int(WINAPI* Transform)(void* cipher, unsigned char* out, const unsigned char* in,
                               size_t size);
typedef void(WINAPI* Close)(void* cipher);
typedef int(WINAPI* LibraryPathW)(const wchar_t* path);
typedef int(WINAPI* StreamOpen)(void** stream, int direction, int mode, int feedback_bits,
                                int padding, int buffer_size, int parity_check,
                                const char* key_text, const char* iv_text);
typedef int(WINAPI* StreamUpdate)(void* stream, unsigned char* out, size_t out_room,
                                  size_t* out_size, const unsigned char* in, size_t in_size);
typedef int(WINAPI* StreamFinal)(void* stream, unsigned char* out, size_t out_room,
                                 size_t* out_size);

#define KEY_NOT_HEX 109
#define CBC 1
#define RECORD 24
#define NO_LIBRARY 200
#define ENCRYPT 1
#define PADDING_DEFAULT 0

/* openssl enc -des-cbc of the FIPS 81 sample: its three blocks and a block of padding. */
static const unsigned char openssl_cbc[RECORD + 8] = {
    0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c, 0x43, 0xe9, 0x34, 0x00, 0x8c, 0x38, 0x9c, 0x0f,
    0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6, 0x62, 0xc1, 0x6a, 0x27, 0xe4, 0xfc, 0xf2, 0x77};

/* Chooses the folder's morvane.vbx by its UTF-16 path, refuses one that is not there, and
 * encrypts the sample in a stream, in two pieces, to openssl's bytes. 0 when all is well. */
static int stream_from_wide_folder(HMODULE dll, const wchar_t* folder,
                                   const unsigned char* sample) {
    LibraryPathW library_path_w = (LibraryPathW)(void*)GetProcAddress(dll, "mv_library_path_w");
    StreamOpen open_stream = (StreamOpen)(void*)GetProcAddress(dll, "mv_stream_open");
    StreamUpdate update = (StreamUpdate)(void*)GetProcAddress(dll, "mv_stream_update");
    StreamFinal final = (StreamFinal)(void*)GetProcAddress(dll, "mv_stream_final");
    Close close_stream = (Close)(void*)GetProcAddress(dll, "mv_stream_close");
    wchar_t vbx[MAX_PATH];
    unsigned char out[RECORD + 8 + 64];
    size_t first = 0, rest = 0;
    void* stream = NULL;
    int failed;
    if (!library_path_w || !open_stream || !update || !final || !close_stream) {
        fprintf(stderr, "by_name: a wide-path or stream function is missing\n");
        return 1;
    }
    if (_snwprintf(vbx, MAX_PATH, L"%ls\\missing.vbx", folder) <= 0 ||
        library_path_w(vbx) != NO_LIBRARY) {
        fprintf(stderr, "by_name: mv_library_path_w took a file that is not there\n");
        return 1;
    }
    if (_snwprintf(vbx, MAX_PATH, L"%ls\\morvane.vbx", folder) <= 0 || library_path_w(vbx) != 0) {
        fprintf(stderr, "by_name: mv_library_path_w refused the folder's morvane.vbx\n");
        return 1;
    }
    if (open_stream(&stream, ENCRYPT, CBC, 64, PADDING_DEFAULT, 0, 0, "0123456789abcdef",
                    "1234567890abcdef") != 0) {
        fprintf(stderr, "by_name: mv_stream_open failed\n");
        return 1;
    }
    failed = update(stream, out, sizeof out, &first, sample, 13) != 0 ||
             update(stream, out + first, sizeof out - first, &rest, sample + 13, RECORD - 13) != 0;
    first += rest;
    failed = failed || final(stream, out + first, sizeof out - first, &rest) != 0;
    close_stream(stream);
    if (failed || first + rest != sizeof openssl_cbc ||
        memcmp(out, openssl_cbc, first + rest) != 0) {
        fprintf(stderr, "by_name: the stream did not write what openssl enc -des-cbc writes\n");
        return 1;
    }
    return 0;
}

int main(void) {
    static const unsigned char sample[RECORD + 1] = "Now is the time for all ";
    static const unsigned char expected[8] = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c};
    unsigned char data[RECORD];
    char parity[17];
    void* cipher = NULL;
    HMODULE dll = NULL;
    wchar_t path[MAX_PATH];
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    ErrorName error_name;
    SetParity set_parity;
    Open open_cipher;
    Transform encrypt;
    Close close_cipher;
    if (arguments != NULL && count == 2 && SetDllDirectoryW(arguments[1]) &&
        _snwprintf(path, MAX_PATH, L"%ls\\morvane.dll", arguments[1]) > 0) {
        path[MAX_PATH - 1] = L'\0';
        dll = LoadLibraryW(path);
    }
    if (dll == NULL) {
        fprintf(stderr, "by_name: cannot load morvane.dll from the folder given\n");
        return 1;
    }
    error_name = (ErrorName)(void*)GetProcAddress(dll, "mv_error_name");
    set_parity = (SetParity)(void*)GetProcAddress(dll, "mv_key_set_parity");
    open_cipher = (Open)(void*)GetProcAddress(dll, "mv_cipher_open");
    encrypt = (Transform)(void*)GetProcAddress(dll, "mv_cipher_encrypt");
    close_cipher = (Close)(void*)GetProcAddress(dll, "mv_cipher_close");
    if (!error_name || !set_parity || !open_cipher || !encrypt || !close_cipher) {
        fprintf(stderr, "by_name: a function is missing under its plain name\n");
        return 1;
    }
    if (GetProcAddress(dll, "mv_cipher_open@28") || GetProcAddress(dll, "_mv_cipher_open@28")) {
        fprintf(stderr, "by_name: a decorated name is exported\n");
        return 1;
    }
    if (strcmp(error_name(KEY_NOT_HEX), "ERR_KEY_NOT_HEX") != 0) {
        fprintf(stderr, "by_name: mv_error_name gave %s\n", error_name(KEY_NOT_HEX));
        return 1;
    }
    if (set_parity(parity, "0022446688aaccee") != 0 || strcmp(parity, "0123456789abcdef") != 0) {
        fprintf(stderr, "by_name: mv_key_set_parity failed\n");
        return 1;
    }
    memcpy(data, sample, RECORD);
    if (open_cipher(&cipher, CBC, 64, RECORD, 0, "0123456789abcdef", "1234567890abcdef") != 0 ||
        encrypt(cipher, data, data, RECORD) != 0 || memcmp(data, expected, 8) != 0) {
        fprintf(stderr, "by_name: the FIPS 81 sample did not encrypt to its known answer\n");
        return 1;
    }
    close_cipher(cipher);
    if (stream_from_wide_folder(dll, arguments[1], sample) != 0) {
        return 1;
    }
    FreeLibrary(dll);
    return 0;
}
