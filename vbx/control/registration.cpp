#include "control/registration.hpp"

#include "control/about_box.hpp"
#include "control/control_model.hpp"
#include "control/library_start.hpp"
#include "standin/user.hpp"
#include "standin/vbapi.hpp"

namespace morvane {

WORD InitCount = 0;
bool PopupClassRegistered = false;

}  // namespace morvane

using namespace morvane;

extern "C" BOOL VBINITCC(WORD version, BOOL runTime) {
    ++InitCount;
    // Only the design environment opens the About box, so only it needs the popup class.
    if (runTime == 0 && !PopupClassRegistered) {
        WNDCLASS popupClass{};
        popupClass.style = 0;
        popupClass.lpfnWndProc = &CIPHERPOPUPWNDPROC;
        popupClass.hInstance = LibraryInstance;
        popupClass.lpszClassName = PopupClassName;
        if (RegisterClass(&popupClass) == 0) {
            return 0;
        }
        PopupClassRegistered = true;
    }
    return VBRegisterModel(LibraryInstance, modelForVersion(version));
}

extern "C" void VBTERMCC(void) {
    --InitCount;
    // The flag follows the class: once it is gone, a later design-time host registers it
    // again. A class that could not be unregistered stays registered, and so does the flag.
    if (InitCount == 0 && PopupClassRegistered &&
        UnregisterClass(PopupClassName, LibraryInstance) != 0) {
        PopupClassRegistered = false;
    }
}
