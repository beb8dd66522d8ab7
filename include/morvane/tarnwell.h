/* What a Visual Basic program's declarations of the Tarnwell control gave it: the DESMode
 * values, the feedback widths BlockSize accepts, the size of key and vector text. */
#ifndef MORVANE_TARNWELL_H
#define MORVANE_TARNWELL_H

#ifdef __cplusplus
extern "C" {
#endif

/* DESMode */
enum mv_mode { MV_MODE_ECB = 0, MV_MODE_CBC = 1, MV_MODE_CFB = 2, MV_MODE_OFB = 3 };
/* The DESMode values run from MV_MODE_ECB to the last one. */
#define MV_MODE_LAST MV_MODE_OFB

/* A DES block, key or vector: 8 bytes. */
#define MV_BLOCK_BYTES 8
/* Key and vector text: 16 hexadecimal digits, high half of each byte first. The key functions
 * write back 16 lower-case digits and a zero byte, so their text needs room for 17. */
#define MV_KEY_TEXT_LENGTH 16
#define MV_KEY_TEXT_ROOM 17
/* BufferSize: bytes per transform. */
#define MV_BUFFER_SIZE_MAX 32767
/* Handle of a control that holds no cipher instance. */
#define MV_NO_HANDLE (-1)

/* Whether a number is a DESMode value. */
static inline int mv_is_mode(int mode) {
    return mode >= MV_MODE_ECB && mode <= MV_MODE_LAST;
}

/* CFB and OFB run the cipher over a shift register, one feedback width at a time. */
static inline int mv_is_feedback_mode(int mode) {
    return mode == MV_MODE_CFB || mode == MV_MODE_OFB;
}

/* The feedback widths CFB and OFB accept as BlockSize: 8, 16, ..., 64 bits. */
static inline int mv_is_feedback_width(int bits) {
    return bits >= 8 && bits <= 64 && bits % 8 == 0;
}

#ifdef __cplusplus
}
#endif

#endif
