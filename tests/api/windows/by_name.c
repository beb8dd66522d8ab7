/* What a VBA or .NET program does: put the folder on the DLL search path (MvUseFolder in
 * Morvane.bas), load morvane.dll from there, find each function by its plain name and call it
 * with the __stdcall convention of the Windows API (the only convention in 64-bit Windows).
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
/* Here key_text is a zero-terminated hex text, and out takes the answer in the same form. */
typedef int(WINAPI* SetParity)(char* out, const char* key_text);
typedef int(WINAPI* Open)(void** cipher, int mode, int feedback_bits, int buffer_size,
                          int parity_check, const char* key_text, const char* iv_text);
/* size counts bytes. main passes one buffer as both in and out, so the function has to work in
   place. */
typedef int(WINAPI* Transform)(void* cipher, unsigned char* out, const unsigned char* in,
                               size_t size);
typedef void(WINAPI* Close)(void* cipher);

/* The numbers are written out because this program includes no header of the library, as a caller
   by name has none. */
#define KEY_NOT_HEX 109
#define CBC 1
/* Three whole 8-byte blocks, so the record needs no padding. */
#define RECORD 24

int main(void) {
    static const unsigned char sample[RECORD + 1] = "Now is the time for all ";
    /* The first block's ciphertext; the comparison below stops after these 8 bytes. */
    static const unsigned char expected[8] = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c};
    unsigned char data[RECORD];
    /* Sixteen hex digits and the terminating zero. */
    char parity[17];
    void* cipher = NULL;
    HMODULE dll = NULL;
    wchar_t path[MAX_PATH];
    int count = 0;
    /* Read as wide text, so a folder name outside the ANSI code page arrives whole. The count
       includes the program's name: one argument makes 2. */
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    ErrorName error_name;
    SetParity set_parity;
    Open open_cipher;
    Transform encrypt;
    Close close_cipher;
    /* The folder must be on the search path before the load. A failure in any step leaves dll
       null. */
    if (arguments != NULL && count == 2 && SetDllDirectoryW(arguments[1]) &&
        _snwprintf(path, MAX_PATH, L"%ls\\morvane.dll", arguments[1]) > 0) {
        /* _snwprintf adds no terminator when the text fills the buffer exactly, yet its result is
           still positive. */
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
    /* 32-bit __stdcall decoration appends the argument bytes: seven arguments of 4 bytes make @28. */
    if (GetProcAddress(dll, "mv_cipher_open@28") || GetProcAddress(dll, "_mv_cipher_open@28")) {
        fprintf(stderr, "by_name: a decorated name is exported\n");
        return 1;
    }
    if (strcmp(error_name(KEY_NOT_HEX), "ERR_KEY_NOT_HEX") != 0) {
        fprintf(stderr, "by_name: mv_error_name gave %s\n", error_name(KEY_NOT_HEX));
        return 1;
    }
    /* Each input byte has an even count of one bits, so odd parity sets its lowest bit: 22 becomes
       23, ee becomes ef. */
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
    /* The close function lives in the library, so it has to run before FreeLibrary. */
    close_cipher(cipher);
    FreeLibrary(dll);
    return 0;
}
