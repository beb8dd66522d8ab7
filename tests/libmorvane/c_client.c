/* A client written in C99: the header must compile as C, and its functions work as C calls.
 * Encrypts the FIPS 81 sample in CBC and decrypts it again after restarting the chain. */
#include <string.h>

#include "morvane/cipher.h"

#include "c_client.h"

int c_client_round_trip(uint8_t cipher_text[C_CLIENT_SAMPLE_BYTES]) {
    static const char sample[C_CLIENT_SAMPLE_BYTES + 1] = "Now is the time for all ";
    uint8_t back[C_CLIENT_SAMPLE_BYTES];
    mv_cipher* cipher = NULL;
    int code = mv_cipher_open(&cipher, MV_MODE_CBC, 64, C_CLIENT_SAMPLE_BYTES, 0,
                              "0123456789abcdef", "1234567890abcdef");
    if (code != MV_OK) {
        return code;
    }
    code = mv_cipher_encrypt(cipher, cipher_text, (const uint8_t*)sample, C_CLIENT_SAMPLE_BYTES);
    if (code == MV_OK) {
        code = mv_cipher_reset(cipher);
    }
    if (code == MV_OK) {
        code = mv_cipher_decrypt(cipher, back, cipher_text, C_CLIENT_SAMPLE_BYTES);
    }
    mv_cipher_close(cipher);
    if (code == MV_OK && memcmp(back, sample, C_CLIENT_SAMPLE_BYTES) != 0) {
        code = -1;
    }
    return code;
}
