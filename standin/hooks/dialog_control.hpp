// Test hooks of the dialog stand-in. A modal dialog runs on input that a test queues before it
// starts: each queued step runs while the dialog waits, and a dialog still waiting when the
// queue is empty is a fault (VBDialogBoxParam then returns -1 and records why), never a hang.
//
// Dialog units become pixels with fixed base units, as on a 96-dpi VGA screen: 6 by 13 for a
// template with a font (MS Sans Serif 8), 8 by 16 (the system font) without; x * base / 4 and
// y * base / 8, rounded. A template's rectangle is the whole dialog window, which has no frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin/host_records.hpp"

namespace standin {

// Dialogs run since the last clearDialogRecords, oldest first; the last one may still be open.
const std::vector<DialogRecord>& dialogRecords();
void clearDialogRecords();

// A step of input for the next dialog that waits: it runs with the dialog's window.
void queueDialogInput(std::function<void(HWND dialog)> step);
// A button press: WM_COMMAND with the button's id.
void queueDialogCommand(WORD id);
enum class DialogKey { Enter, Escape };
// Enter: the command of the default push button (IDOK when there is none); Escape: IDCANCEL.
void queueDialogKey(DialogKey key);
std::size_t queuedDialogInput();
void clearDialogInput();

}  // namespace standin
