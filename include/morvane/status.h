/* The status codes that every operation of the Morvane library reports: 0 for success, 100 to
 * 118 for the failures, each with its name and a short meaning. The same values reach a Visual
 * Basic program through the control's Status property and the MV functions' results. */
#ifndef MORVANE_STATUS_H
#define MORVANE_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

enum mv_status {
    MV_OK = 0,
    ERR_BAD_MODE = 100,         /* mode is not 0 (ECB), 1 (CBC), 2 (CFB) or 3 (OFB) */
    ERR_NO_IV = 101,            /* no initialisation vector given */
    ERR_NO_KEY = 102,           /* no key given */
    ERR_NO_SOURCE = 103,        /* no source given */
    ERR_NO_DEST = 104,          /* no destination given */
    ERR_NO_BUFFER = 105,        /* buffer size is 0 */
    ERR_BAD_PARITY_FLAG = 106,  /* parity check flag is neither 0 nor 1 */
    ERR_BAD_BLOCK_SIZE = 107,   /* block size not accepted in this mode */
    ERR_KEY_TOO_SHORT = 108,    /* key text shorter than 16 characters */
    ERR_KEY_NOT_HEX = 109,      /* key text holds a character that is not a hex digit */
    ERR_IV_TOO_SHORT = 110,     /* initialisation vector text shorter than 16 characters */
    ERR_NO_MEMORY = 111,        /* no memory for the work buffer */
    ERR_KEY_PARITY = 112,       /* a key byte has even parity */
    ERR_NO_SLOT = 113,          /* all 20 cipher instances are in use */
    ERR_BAD_HANDLE = 114,       /* handle names no cipher instance */
    ERR_KEY_NOT_SET = 115,      /* no key has been loaded */
    ERR_IV_NOT_SET = 116,       /* no initialisation vector has been set */
    ERR_SOURCE_TOO_SHORT = 117, /* source is shorter than the buffer size */
    ERR_NO_ENTROPY = 118        /* no random key: the system's entropy cannot be read */
};

/* The result of an exported buffer or string transform that stored its failure in the owning
 * control's Status. */
#define MV_FAILED_AND_POSTED (-1)

/* "ERR_NO_KEY" for 102, "OK" for 0, "UNKNOWN_STATUS" for a code the library never reports. */
static inline const char* mv_status_name(int code) {
    static const char* const names[] = {
        "ERR_BAD_MODE",        "ERR_NO_IV",          "ERR_NO_KEY",
        "ERR_NO_SOURCE",       "ERR_NO_DEST",        "ERR_NO_BUFFER",
        "ERR_BAD_PARITY_FLAG", "ERR_BAD_BLOCK_SIZE", "ERR_KEY_TOO_SHORT",
        "ERR_KEY_NOT_HEX",     "ERR_IV_TOO_SHORT",   "ERR_NO_MEMORY",
        "ERR_KEY_PARITY",      "ERR_NO_SLOT",        "ERR_BAD_HANDLE",
        "ERR_KEY_NOT_SET",     "ERR_IV_NOT_SET",     "ERR_SOURCE_TOO_SHORT",
        "ERR_NO_ENTROPY"};
    if (code == MV_OK) {
        return "OK";
    }
    if (code < ERR_BAD_MODE || code > ERR_NO_ENTROPY) {
        return "UNKNOWN_STATUS";
    }
    return names[code - ERR_BAD_MODE];
}

/* A short reason in plain words: "no key given" for 102. */
static inline const char* mv_status_meaning(int code) {
    static const char* const meanings[] = {"mode is not 0 (ECB), 1 (CBC), 2 (CFB) or 3 (OFB)",
                                           "no initialisation vector given",
                                           "no key given",
                                           "no source given",
                                           "no destination given",
                                           "buffer size is 0",
                                           "parity check flag is neither 0 nor 1",
                                           "block size not accepted in this mode",
                                           "key text shorter than 16 characters",
                                           "key text holds a character that is not a hex digit",
                                           "initialisation vector text shorter than 16 characters",
                                           "no memory for the work buffer",
                                           "a key byte has even parity",
                                           "all 20 cipher instances are in use",
                                           "handle names no cipher instance",
                                           "no key has been loaded",
                                           "no initialisation vector has been set",
                                           "source is shorter than the buffer size",
                                           "no random key: the system's entropy cannot be read"};
    if (code == MV_OK) {
        return "success";
    }
    if (code < ERR_BAD_MODE || code > ERR_NO_ENTROPY) {
        return "not a status of this library";
    }
    return meanings[code - ERR_BAD_MODE];
}

#ifdef __cplusplus
}
#endif

#endif
