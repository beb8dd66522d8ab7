// A minimal slot table for the engine until the instance table of instances/ is built: only
// what transformBuffer reaches. It is compiled only while instances/ has no sources.
#include "instances/cipher_slots.hpp"

namespace morvane {

std::array<CipherContext*, SlotCount> CipherSlots{};

CipherContext* contextOf(std::int16_t handle) {
    return handle == -1 ? nullptr : CipherSlots[handle];
}

}  // namespace morvane
