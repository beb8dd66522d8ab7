#include "engine/des_block.hpp"

#include <cstdint>

#include "engine/block_bytes.hpp"
#include "engine/key_forms.hpp"
#include "engine/key_schedule.hpp"

namespace morvane {

void buildKeySchedule(CipherContext& context, std::span<const std::uint8_t, 8> key) {
    keyschedule::forEachSubkey(key, [&](int round, std::uint64_t subkey) {
        storeBlock(subkey, context.schedule[round].data());
    });
    // The forms the slot kept belong to the old key.
    noteScheduleOfKey(context);
}

}  // namespace morvane
