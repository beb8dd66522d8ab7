/* vb-decrypt: reads a file that a Visual Basic program wrote with the Tarnwell control, set to
 * DESMode 1 (CBC) and BufferSize 100, calling MVENCRYPTBUFFER once per 100 bytes, and writes
 * the plain text.
 *
 *     vb-decrypt KEY-FILE IV-FILE INPUT OUTPUT
 *
 * The key and the vector files hold the CipherKey and InitVector texts (16 hexadecimal digits)
 * on their first line. This is the control's own record format, not PKCS #7 padding: in each
 * 100-byte record the first 96 bytes were encrypted and the last 4 were left as they were, and
 * a last record shorter than 100 bytes was encrypted as far as its whole 8-byte blocks go. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <morvane/cipher.h>

/* What the Visual Basic program set. */
#define RECORD_BYTES 100
/* Bytes read at a time: whole records only, so that every read continues the records (and the
 * chain) where the last one stopped. */
#define READ_BYTES (RECORD_BYTES * 64)
/* Room for the first line of a key file: 16 digits, a line end and the zero byte. */
#define KEY_LINE_ROOM 64

static void wipe(void* memory, size_t size) {
    volatile unsigned char* bytes = memory;
    while (size-- > 0) {
        *bytes++ = 0;
    }
}

/* The first line of a key file, without its line end; 0 on failure. */
static int read_key_text(const char* path, char text[KEY_LINE_ROOM]) {
    FILE* file = fopen(path, "r");
    int ok = 0;
    if (file != NULL) {
        ok = fgets(text, KEY_LINE_ROOM, file) != NULL;
        fclose(file);
    }
    if (ok) {
        text[strcspn(text, "\r\n")] = '\0';
    } else {
        fprintf(stderr, "vb-decrypt: cannot read %s\n", path);
    }
    return ok;
}

static int fail_status(const char* what, int code) {
    fprintf(stderr, "vb-decrypt: %s: status %d %s (%s)\n", what, code, mv_error_name(code),
            mv_error_meaning(code));
    return EXIT_FAILURE;
}

/* Decrypts `input` into `output` with the open cipher. */
static int decrypt_stream(mv_cipher* cipher, FILE* input, FILE* output) {
    static uint8_t data[READ_BYTES];
    size_t got;
    int result = EXIT_SUCCESS;
    while (result == EXIT_SUCCESS && (got = fread(data, 1, sizeof data, input)) > 0) {
        const int code = mv_cipher_decrypt(cipher, data, data, got);
        if (code != MV_OK) {
            result = fail_status("cannot decrypt", code);
        } else if (fwrite(data, 1, got, output) != got) {
            fprintf(stderr, "vb-decrypt: cannot write the output\n");
            result = EXIT_FAILURE;
        }
    }
    if (result == EXIT_SUCCESS && ferror(input)) {
        fprintf(stderr, "vb-decrypt: cannot read the input\n");
        result = EXIT_FAILURE;
    }
    wipe(data, sizeof data);
    return result;
}

int main(int argc, char** argv) {
    char key[KEY_LINE_ROOM];
    char vector[KEY_LINE_ROOM];
    mv_cipher* cipher = NULL;
    FILE* input;
    FILE* output;
    int code;
    int result;

    if (argc != 5) {
        fprintf(stderr, "usage: vb-decrypt KEY-FILE IV-FILE INPUT OUTPUT\n");
        return EXIT_FAILURE;
    }
    if (!read_key_text(argv[1], key) || !read_key_text(argv[2], vector)) {
        wipe(key, sizeof key);
        wipe(vector, sizeof vector);
        return EXIT_FAILURE;
    }
    code = mv_cipher_open(&cipher, MV_MODE_CBC, 64, RECORD_BYTES, 0, key, vector);
    wipe(key, sizeof key);
    wipe(vector, sizeof vector);
    if (code != MV_OK) {
        return fail_status("cannot open the cipher", code);
    }

    input = fopen(argv[3], "rb");
    if (input == NULL) {
        fprintf(stderr, "vb-decrypt: cannot open %s\n", argv[3]);
        mv_cipher_close(cipher);
        return EXIT_FAILURE;
    }
    output = fopen(argv[4], "wb");
    if (output == NULL) {
        fprintf(stderr, "vb-decrypt: cannot create %s\n", argv[4]);
        fclose(input);
        mv_cipher_close(cipher);
        return EXIT_FAILURE;
    }
    result = decrypt_stream(cipher, input, output);
    mv_cipher_close(cipher);
    fclose(input);
    if (fclose(output) != 0 && result == EXIT_SUCCESS) {
        fprintf(stderr, "vb-decrypt: cannot write %s\n", argv[4]);
        result = EXIT_FAILURE;
    }
    if (result != EXIT_SUCCESS) {
        remove(argv[4]); /* no partial plain text */
    }
    return result;
}
