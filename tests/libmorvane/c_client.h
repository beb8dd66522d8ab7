/* The C99 client's one entry, for the C++ tests. */
#ifndef MORVANE_TESTS_C_CLIENT_H
#define MORVANE_TESTS_C_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define C_CLIENT_SAMPLE_BYTES 24

/* 0 when the sample came back, else the failing status (or -1 for wrong bytes). */
int c_client_round_trip(uint8_t cipher_text[C_CLIENT_SAMPLE_BYTES]);

#ifdef __cplusplus
}
#endif

#endif
