// The About box: a hidden popup window of class "CCPopup" that, once shown, runs the modal
// dialog "CipherDlg" of the library's resources.
#pragma once

#include "morvane/export.h"
#include "standin/win_types.hpp"

namespace morvane {

constexpr char PopupClassName[] = "CCPopup";
constexpr char AboutDialogName[] = "CipherDlg";
constexpr WORD HelpButtonId = 998;

// True from the creation of an About popup window until that window is destroyed: one About box
// at a time in the whole library.
extern bool PopupOpen;

}  // namespace morvane

extern "C" MORVANE_EXPORT LRESULT CIPHERPOPUPWNDPROC(HWND window, UINT message, WPARAM wordParam,
                                                     LPARAM longParam);
// 1 when the message was handled, else 0.
extern "C" MORVANE_EXPORT BOOL CIPHERDLGPROC(HWND dialog, UINT message, WPARAM wordParam,
                                             LPARAM longParam);
