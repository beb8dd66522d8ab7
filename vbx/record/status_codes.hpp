// The status codes that every operation of the library reports: 0 for success, 100 to 118 for
// the failures, with the names and short meanings that tools print.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "morvane/status.h"

namespace morvane {

// The public header's values, typed as the 16-bit codes the library passes around.

constexpr std::int16_t StatusOk = MV_OK;
constexpr std::int16_t ERR_BAD_MODE = ::ERR_BAD_MODE;
constexpr std::int16_t ERR_NO_IV = ::ERR_NO_IV;
constexpr std::int16_t ERR_NO_KEY = ::ERR_NO_KEY;
constexpr std::int16_t ERR_NO_SOURCE = ::ERR_NO_SOURCE;
constexpr std::int16_t ERR_NO_DEST = ::ERR_NO_DEST;
constexpr std::int16_t ERR_NO_BUFFER = ::ERR_NO_BUFFER;
constexpr std::int16_t ERR_BAD_PARITY_FLAG = ::ERR_BAD_PARITY_FLAG;
constexpr std::int16_t ERR_BAD_BLOCK_SIZE = ::ERR_BAD_BLOCK_SIZE;
constexpr std::int16_t ERR_KEY_TOO_SHORT = ::ERR_KEY_TOO_SHORT;
constexpr std::int16_t ERR_KEY_NOT_HEX = ::ERR_KEY_NOT_HEX;
constexpr std::int16_t ERR_IV_TOO_SHORT = ::ERR_IV_TOO_SHORT;
constexpr std::int16_t ERR_NO_MEMORY = ::ERR_NO_MEMORY;
constexpr std::int16_t ERR_KEY_PARITY = ::ERR_KEY_PARITY;
constexpr std::int16_t ERR_NO_SLOT = ::ERR_NO_SLOT;
constexpr std::int16_t ERR_BAD_HANDLE = ::ERR_BAD_HANDLE;
constexpr std::int16_t ERR_KEY_NOT_SET = ::ERR_KEY_NOT_SET;
constexpr std::int16_t ERR_IV_NOT_SET = ::ERR_IV_NOT_SET;
constexpr std::int16_t ERR_SOURCE_TOO_SHORT = ::ERR_SOURCE_TOO_SHORT;
constexpr std::int16_t ERR_NO_ENTROPY = ::ERR_NO_ENTROPY;

struct StatusDescription {
    std::int16_t code;
    std::string_view name;
    std::string_view meaning;
};

constexpr std::array<StatusDescription, 20> StatusTable{{
    {StatusOk, "OK", "success"},
    {ERR_BAD_MODE, "ERR_BAD_MODE", "mode is not 0 (ECB), 1 (CBC), 2 (CFB) or 3 (OFB)"},
    {ERR_NO_IV, "ERR_NO_IV", "no initialisation vector given"},
    {ERR_NO_KEY, "ERR_NO_KEY", "no key given"},
    {ERR_NO_SOURCE, "ERR_NO_SOURCE", "no source given"},
    {ERR_NO_DEST, "ERR_NO_DEST", "no destination given"},
    {ERR_NO_BUFFER, "ERR_NO_BUFFER", "buffer size is 0"},
    {ERR_BAD_PARITY_FLAG, "ERR_BAD_PARITY_FLAG", "parity check flag is neither 0 nor 1"},
    {ERR_BAD_BLOCK_SIZE, "ERR_BAD_BLOCK_SIZE", "block size not accepted in this mode"},
    {ERR_KEY_TOO_SHORT, "ERR_KEY_TOO_SHORT", "key text shorter than 16 characters"},
    {ERR_KEY_NOT_HEX, "ERR_KEY_NOT_HEX", "key text holds a character that is not a hex digit"},
    {ERR_IV_TOO_SHORT, "ERR_IV_TOO_SHORT", "initialisation vector text shorter than 16 characters"},
    {ERR_NO_MEMORY, "ERR_NO_MEMORY", "no memory for the work buffer"},
    {ERR_KEY_PARITY, "ERR_KEY_PARITY", "a key byte has even parity"},
    {ERR_NO_SLOT, "ERR_NO_SLOT", "all 20 cipher instances are in use"},
    {ERR_BAD_HANDLE, "ERR_BAD_HANDLE", "handle names no cipher instance"},
    {ERR_KEY_NOT_SET, "ERR_KEY_NOT_SET", "no key has been loaded"},
    {ERR_IV_NOT_SET, "ERR_IV_NOT_SET", "no initialisation vector has been set"},
    {ERR_SOURCE_TOO_SHORT, "ERR_SOURCE_TOO_SHORT", "source is shorter than the buffer size"},
    {ERR_NO_ENTROPY, "ERR_NO_ENTROPY", "no random key: the system's entropy cannot be read"},
}};

// Success first, then the failures in order of their codes, none left out.
static_assert([] {
    for (std::size_t row = 1; row < StatusTable.size(); ++row) {
        if (StatusTable[row].code != ERR_BAD_MODE + static_cast<std::int16_t>(row - 1)) {
            return false;
        }
    }
    return StatusTable[0].code == StatusOk && StatusTable.back().code == ERR_NO_ENTROPY;
}());

constexpr StatusDescription UnknownStatus{-1, "UNKNOWN_STATUS", "not a status of this library"};

// The row of a code, or UnknownStatus for a code the library never reports.
constexpr const StatusDescription& describeStatus(std::int16_t code) {
    for (const StatusDescription& row : StatusTable) {
        if (row.code == code) {
            return row;
        }
    }
    return UnknownStatus;
}

// "ERR_NO_KEY" for 102; "OK" for 0.
constexpr std::string_view statusName(std::int16_t code) {
    return describeStatus(code).name;
}
// A short plain-words reason, such as "no key given" for 102.
constexpr std::string_view statusMeaning(std::int16_t code) {
    return describeStatus(code).meaning;
}

}  // namespace morvane
