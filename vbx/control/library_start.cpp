#include "control/library_start.hpp"

#include "instances/cipher_slots.hpp"
#include "standin/message_box.hpp"
#include "standin/resource_types.hpp"

namespace morvane {

HINSTANCE LibraryInstance = 0;
HBITMAP ToolboxBitmap = 0;
BITMAP ToolboxBitmapInfo{};

WORD LibraryInit(HINSTANCE instance, WORD, WORD, LPSTR) {
    ToolboxBitmap = LoadBitmap(instance, MAKEINTRESOURCE(ToolboxBitmapId));
    if (ToolboxBitmap == 0) {
        // The control still works without its picture: say so and go on loading.
        MessageBox(0, "Error Loading Bitmap", "ERROR", MB_OK);
    }
    ToolboxBitmapInfo = BITMAP{};
    GetObject(ToolboxBitmap, sizeof(BITMAP), &ToolboxBitmapInfo);
    LibraryInstance = instance;
    CipherSlots.fill(nullptr);
    return 1;
}

}  // namespace morvane

extern "C" BOOL WEP(BOOL) {
    return 1;
}
