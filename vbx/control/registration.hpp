// What a Visual Basic host calls when it takes the library up as a control library and when it
// lets it go: the popup class for the About box (design time only) and the control's model.
#pragma once

#include "morvane/export.h"
#include "standin/win_types.hpp"

namespace morvane {

// VBINITCC calls not yet matched by VBTERMCC, over all hosts.
extern WORD InitCount;
// True while this library has the class "CCPopup" registered.
extern bool PopupClassRegistered;

}  // namespace morvane

// `runTime` is 0 in the design environment. Nonzero when the model is registered.
extern "C" MORVANE_EXPORT BOOL VBINITCC(WORD version, BOOL runTime);
extern "C" MORVANE_EXPORT void VBTERMCC(void);
