/*
 * Carries the host's property reads and writes to the cipher instance behind the control's Handle.
 * onSetProperty picks a setter by index; the setter works from the message value or from the
 * instance data the host has already filled, and hands result codes to reportStatus. A report can
 * raise Fault, whose handler may destroy the control, so code that continues after one must fetch
 * the instance data again. Reading RandomKey and setting a valid ParityCheck share one key
 * generator, refreshRandomKey.
 */
#include "control/property_messages.hpp"

#include <array>
#include <cstdint>

#include "control/control_data.hpp"
#include "control/host_mode.hpp"
#include "control/property_indexes.hpp"
#include "control/report_status.hpp"
#include "instances/context_settings.hpp"
#include "instances/key_text.hpp"
#include "record/status_codes.hpp"
#include "secret/secret.hpp"
#include "standin/user.hpp"

namespace morvane {
namespace {

// Parses the text of a key or vector property into 8 bytes; the parser's status.
std::int16_t parseTextProperty(HSZ text, Block& bytes) {
    return parseKeyText(VBDerefHsz(text), std::span<std::uint8_t, 8>(bytes));
}

void setDESMode(HCTL control, LONG value) {
    const auto mode = static_cast<BYTE>(value & 0xFF);
    if (mv_is_mode(mode) == 0) {
        reportStatus(control, ERR_BAD_MODE);
        return;
    }
    if (atRunTime()) {
        reportStatus(control, setMode(controlData(control)->Handle, mode));
    }
    // A Fault handler may have destroyed the control: look again before each step.
    CipherCtlData* data = controlData(control);
    // Modes above ModeCbc, CFB and OFB, keep the block size they have; ECB and CBC go on to be
    // forced to 64.
    if (data == nullptr || mode > ModeCbc) {
        return;
    }
    // Stored before the report below, so a Fault handler already finds 64 here and data is not
    // used after it.
    data->BlockSize = BlockBits;
    if (atRunTime()) {
        reportStatus(control, setBlockSize(data->Handle, BlockBits));
    }
}

void setCipherKey(HCTL control) {
    const CipherCtlData* data = controlData(control);
    Secret<Block> keyHeld;
    Block& key = keyHeld.value;
    const std::int16_t parsed = parseTextProperty(data->CipherKey, key);
    // A parse error is reported as it is, and loadKey never sees a key that did not parse.
    reportStatus(control, parsed != StatusOk
                              ? parsed
                              : loadKey(data->Handle, key.data(), data->ParityCheck));
}

void setInitVectorProperty(HCTL control) {
    const CipherCtlData* data = controlData(control);
    Block vector{};
    const std::int16_t parsed = parseTextProperty(data->InitVector, vector);
    // The parser is shared with CipherKey and its code speaks of a key, so a short vector gets a
    // code of its own.
    if (parsed == ERR_KEY_TOO_SHORT) {
        reportStatus(control, ERR_IV_TOO_SHORT);
    } else if (parsed != StatusOk) {
        reportStatus(control, parsed);
    } else {
        reportStatus(control, setInitVector(data->Handle, vector.data()));
    }
}

// At design time only the instance data changes: ECB and CBC always have 64, CFB and OFB keep
// the value within 1..64 (the multiple of 8 is checked only when a program runs).
void setBlockSizeProperty(HCTL control, LONG value) {
    CipherCtlData* data = controlData(control);
    if (atRunTime()) {
        // Uses the stored BlockSize, not value: the host has already written it.
        reportStatus(control, setBlockSize(data->Handle, data->BlockSize));
        return;
    }
    if (data->DESMode == ModeEcb || data->DESMode == ModeCbc) {
        data->BlockSize = BlockBits;
        return;
    }
    // The low word is read as signed, then clamped: 100 gives 64, 12 stays 12, 0 gives 1, and
    // 0xFFFF becomes -1 and so 1.
    auto bits = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(value)));
    bits = bits > BlockBits ? BlockBits : bits;
    data->BlockSize = bits < 1 ? std::int16_t{1} : bits;
}

void setParityCheck(HCTL control, LONG value) {
    const auto flag = static_cast<BYTE>(value & 0xFF);
    if (flag > 1) {
        reportStatus(control, ERR_BAD_PARITY_FLAG);
        return;
    }
    // A key that cannot be made is reported when RandomKey is read, not here.
    refreshRandomKey(control);
}

}  // namespace

std::int16_t refreshRandomKey(HCTL control) {
    CipherCtlData* data = controlData(control);
    VBDestroyHsz(data->RandomKey);
    // Cleared at once, so that the early return below leaves no handle to the destroyed string.
    data->RandomKey = 0;
    Secret<Block> keyHeld;
    Block& key = keyHeld.value;
    if (const std::int16_t status = makeRandomKey(key.data()); status != StatusOk) {
        return status;
    }
    // Parity is set before formatting, so the text shows the adjusted key.
    if (data->ParityCheck != 0) {
        setOddParity(std::span<std::uint8_t, 8>(key));
    }
    Secret<std::array<char, KeyTextBytes>> textHeld;
    auto& text = textHeld.value;
    formatKeyText(std::span<const std::uint8_t, 8>(key), std::span<char, KeyTextBytes>(text));
    data->RandomKey = VBCreateHsz(segmentOf(control), text.data());
    return StatusOk;
}

void onGetProperty(HCTL control, WORD index) {
    if (index == property::RandomKey) {
        // Only a failure is reported; a successful read leaves Status as it was.
        if (const std::int16_t status = refreshRandomKey(control); status != StatusOk) {
            reportStatus(control, status);
        }
    }
}

void onSetProperty(HCTL control, WORD index, LONG value) {
    // DESMode and BlockSize are also handled at design time, to keep the stored block size
    // consistent with the mode; the other cases act only at run time.
    switch (index) {
        case property::DESMode:
            setDESMode(control, value);
            break;
        case property::CipherKey:
            if (atRunTime()) {
                setCipherKey(control);
            }
            break;
        case property::InitVector:
            if (atRunTime()) {
                setInitVectorProperty(control);
            }
            break;
        case property::BlockSize:
            setBlockSizeProperty(control, value);
            break;
        case property::BufferSize:
            if (atRunTime()) {
                const CipherCtlData* data = controlData(control);
                reportStatus(control, setBufferSize(data->Handle, data->BufferSize));
            }
            break;
        case property::ParityCheck:
            if (atRunTime()) {
                setParityCheck(control, value);
            }
            break;
        default:
            break;
    }
}

}  // namespace morvane
