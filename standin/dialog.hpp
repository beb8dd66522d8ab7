// Dialog boxes as the window manager runs them: a dialog procedure, the commands of its
// buttons and EndDialog. The modal dialog itself is made by VBDialogBoxParam (standin/vbapi.hpp)
// from a template resource (layout in standin/dialog_template.hpp).
#pragma once

#include <cstdint>

#include "standin/win_types.hpp"

extern "C" {

// Nonzero when the procedure handled the message.
using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wordParam, LPARAM longParam);

constexpr std::int16_t IDOK = 1;
constexpr std::int16_t IDCANCEL = 2;

// The notification of a button press in WM_COMMAND's long parameter.
constexpr WORD BN_CLICKED = 0;

// Ends the modal dialog once its procedure returns, with `result` for VBDialogBoxParam to
// return. 0 for a window that is not a running dialog.
BOOL EndDialog(HWND dialog, std::int16_t result) STANDIN_LINK_NAME(EndDialog);
}
