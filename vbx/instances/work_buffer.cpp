#include "instances/work_buffer.hpp"

#include "secret/secret.hpp"
#include "standin/kernel.hpp"

namespace morvane {

void freeWorkBuffer(CipherContext& context) {
    if (context.bufferHandle == 0) {
        return;
    }
    // The block holds bufferSize bytes: bufferSize changes only when a new block is taken.
    if (void* bytes = GlobalLock(context.bufferHandle); bytes != nullptr) {
        wipeSecret(bytes, static_cast<std::size_t>(context.bufferSize));
        GlobalUnlock(context.bufferHandle);
    }
    GlobalFree(context.bufferHandle);
    context.bufferHandle = 0;
}

}  // namespace morvane
