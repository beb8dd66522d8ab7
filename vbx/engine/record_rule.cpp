/*
 * Splits data into records and each record into whole units, then drives the mode kernels over
 * them. transformRecords works out the spans and handles leftover bytes, transformUnits cuts a
 * span into runs whose counts fit an int, and runUnits picks the kernel by mode and direction. One
 * context passes through all these calls, so spans must go in data order for the chain to carry
 * across runs and records.
 */
#include "engine/record_rule.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/independent_modes.hpp"
#include "engine/modes.hpp"
#include "engine/serial_modes.hpp"

namespace morvane {
namespace {

// Units per call of a mode function, whose counts are ints.
constexpr std::size_t MostUnitsPerRun = std::size_t{1} << 20;

// Only the feedback modes take unitBytes; the others count in blocks of BlockBytes.
void runUnits(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
              int units, int unitBytes) {
    const bool encrypting = context.encrypting != 0;
    switch (context.mode) {
        case ModeCfb:
            if (encrypting) {
                feedbackEncrypt(context, true, source, destination, units, unitBytes);
            } else {
                cfbDecrypt(context, source, destination, units, unitBytes);
            }
            break;
        case ModeOfb:
            feedbackEncrypt(context, false, source, destination, units, unitBytes);
            break;
        case ModeCbc:
            if (encrypting) {
                cbcEncrypt(context, source, destination, units);
            } else {
                cbcDecrypt(context, source, destination, units);
            }
            break;
        default:  // ECB, and any unchecked mode
            ecbTransform(context, encrypting, source, destination, units);
            break;
    }
}

}  // namespace

std::size_t unitBytesOf(const CipherContext& context) {
    if (!isFeedbackMode(context.mode)) {
        return BlockBytes;
    }
    // Zero tells callers to stop before they divide by the unit.
    return isFeedbackWidth(context.blockBits)
               ? static_cast<std::size_t>(context.blockBits) / CHAR_BIT
               : 0;
}

void transformUnits(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t units) {
    const std::size_t unit = unitBytesOf(context);
    if (unit == 0) {
        return;
    }
    while (units > 0) {
        // At most 2^20 units go at once, so the cast to int below cannot overflow; 2^20 + 5 units
        // take two runs, the second of 5.
        const std::size_t run = std::min(units, MostUnitsPerRun);
        runUnits(context, source, destination, static_cast<int>(run), static_cast<int>(unit));
        source += run * unit;
        destination += run * unit;
        units -= run;
    }
}

void transformRecords(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                      std::size_t size, std::size_t recordSize, PartialUnit partial) {
    const std::size_t unit = unitBytesOf(context);
    if (unit == 0) {
        return;
    }
    // In place, the leftover bytes already sit where they belong, and memcpy must not be given
    // overlapping ranges.
    const bool copy = partial == PartialUnit::Copy && source != destination;
    if (recordSize % unit == 0) {
        // Records of whole units lie end to end as one run of units; only the last record can
        // end in a partial unit, and it ends where the data ends.
        const std::size_t whole = size / unit * unit;
        transformUnits(context, source, destination, whole / unit);
        if (copy && whole < size) {
            std::memcpy(destination + whole, source + whole, size - whole);
        }
        return;
    }
    // With unit 8, recordSize 10 and size 25, records start at 0, 10 and 20; they transform 8, 8
    // and 0 bytes and leave over 2, 2 and 5. The minimum in the step makes offset land exactly on
    // size.
    for (std::size_t offset = 0; offset < size; offset += std::min(size - offset, recordSize)) {
        const std::size_t record = std::min(size - offset, recordSize);
        const std::size_t whole = record / unit * unit;
        if (copy && whole < record) {
            std::memcpy(destination + offset + whole, source + offset + whole, record - whole);
        }
        transformUnits(context, source + offset, destination + offset, whole / unit);
    }
}

}  // namespace morvane
