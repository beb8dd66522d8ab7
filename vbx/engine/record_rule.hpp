// The control's record rule over a context: data goes through in records of `recordSize`
// bytes, all in one chain; in each record the whole units (8 bytes in ECB and CBC, blockBits / 8
// in CFB and OFB) are transformed and the bytes after the last whole unit are not. The exported
// buffer and string transforms run one record of BufferSize bytes; the C interface runs any
// number, copying each partial unit from the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/cipher_context.hpp"

namespace morvane {

// What happens to the bytes of a record after its last whole unit.
enum class PartialUnit : bool {
    Leave,  // the destination keeps what it held (the exported functions)
    Copy,   // the source's bytes are copied there unchanged
};

// Bytes the context's mode transforms at a time; 0 for CFB or OFB without a usable width.
std::size_t unitBytesOf(const CipherContext& context);

// Runs the context's mode, in the direction context.encrypting gives, over `units` whole units
// of `source` into `destination` (the same buffer, or apart). Transforms nothing for CFB or OFB
// without a usable width.
void transformUnits(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                    std::size_t units);

// The records of `size` bytes of `source` into `destination` (the same buffer, or apart);
// `recordSize` is at least 1. The chain carries on in the context.
void transformRecords(CipherContext& context, const std::uint8_t* source, std::uint8_t* destination,
                      std::size_t size, std::size_t recordSize, PartialUnit partial);

}  // namespace morvane
