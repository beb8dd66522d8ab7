// The instance data the host keeps for each control: 33 bytes, packed, in the order and at the
// places the property records name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "standin/vbapi.hpp"

namespace morvane {

#pragma pack(push, 1)
struct CipherCtlData {
    BYTE DESMode;             // 0 ECB, 1 CBC, 2 CFB, 3 OFB
    BYTE reserved1;           // never read or written
    HSZ CipherKey;            // key text, null until set
    HSZ InitVector;           // vector text, null until set
    HSZ RandomKey;            // last random key text, null until first read
    std::int16_t BlockSize;   // feedback width in bits
    std::int16_t BufferSize;  // work-buffer size in bytes
    WORD reserved2;           // never read or written
    std::int16_t Status;      // status of the last run-time operation
    std::int16_t Handle;      // the control's cipher instance, -1 when it has none
    BYTE ParityCheck;         // 0 off, 1 on
    HSZ About;                // text shown for the (About) entry
    HSZ Version;              // version text
};
#pragma pack(pop)

static_assert(sizeof(CipherCtlData) == 33);
static_assert(offsetof(CipherCtlData, DESMode) == 0);
static_assert(offsetof(CipherCtlData, CipherKey) == 2);
static_assert(offsetof(CipherCtlData, InitVector) == 6);
static_assert(offsetof(CipherCtlData, RandomKey) == 10);
static_assert(offsetof(CipherCtlData, BlockSize) == 14);
static_assert(offsetof(CipherCtlData, BufferSize) == 16);
static_assert(offsetof(CipherCtlData, Status) == 20);
static_assert(offsetof(CipherCtlData, Handle) == 22);
static_assert(offsetof(CipherCtlData, ParityCheck) == 24);
static_assert(offsetof(CipherCtlData, About) == 25);
static_assert(offsetof(CipherCtlData, Version) == 29);

// The control's instance data, as the host hands it out.
inline CipherCtlData* controlData(HCTL control) {
    return static_cast<CipherCtlData*>(VBDerefControl(control));
}

}  // namespace morvane
