/*
 * Shows the library's modal About dialog by way of a popup window, and passes the dialog's Help
 * button on to the help engine. The popup, when shown, posts a message to itself, and handling
 * that message runs the dialog. PopupOpen is shared with the control procedure, which sets it
 * before creating the popup and refuses a second one until the flag is cleared here.
 */
#include "control/about_box.hpp"

#include <cstdint>

#include "control/help_topics.hpp"
#include "control/library_start.hpp"
#include "standin/dialog.hpp"
#include "standin/help.hpp"
#include "standin/messages.hpp"
#include "standin/user.hpp"
#include "standin/vbapi.hpp"

namespace morvane {

bool PopupOpen = false;

}  // namespace morvane

using namespace morvane;

extern "C" LRESULT CIPHERPOPUPWNDPROC(HWND window, UINT message, WPARAM wordParam,
                                      LPARAM longParam) {
    switch (message) {
        case WM_SHOWWINDOW:
            // Zero means the window is being hidden, so no dialog is started and default
            // processing takes over.
            if (wordParam == 0) {
                break;
            }
            // Let the host finish showing the window before the modal dialog starts.
            PostMessage(window, WM_USER, 0, 0);
            return 0;
        case WM_USER:
            VBDialogBoxParam(LibraryInstance, AboutDialogName,
                             reinterpret_cast<FARPROC>(&CIPHERDLGPROC), 0);
            return 0;
        case WM_DESTROY:
            // Without this reset openAboutPopup would keep returning 0 and no further About box
            // could open.
            PopupOpen = false;
            break;
        default:
            break;
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

extern "C" BOOL CIPHERDLGPROC(HWND dialog, UINT message, WPARAM wordParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            // Centred across the screen, a third of the free height down.
            RECT frame{};
            GetWindowRect(dialog, &frame);
            const auto width = static_cast<std::int16_t>(frame.right - frame.left);
            const auto height = static_cast<std::int16_t>(frame.bottom - frame.top);
            // On a 640 by 480 screen, a 240 by 180 dialog leaves 400 by 300 free and goes to 200,
            // 100.
            const auto freeWidth = static_cast<std::int16_t>(GetSystemMetrics(SM_CXSCREEN) - width);
            const auto freeHeight =
                static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN) - height);
            MoveWindow(dialog, static_cast<std::int16_t>(freeWidth / 2),
                       static_cast<std::int16_t>(freeHeight / 3), width, height, 0);
            return 1;
        }
        case WM_COMMAND:
            if (wordParam == static_cast<WPARAM>(IDOK)) {
                EndDialog(dialog, 1);
                return 1;
            }
            if (wordParam == HelpButtonId) {
                WinHelp(dialog, AboutHelpFile, HELP_KEY,
                        reinterpret_cast<std::uintptr_t>(ContentsTopic));
                return 1;
            }
            return 0;
        case WM_DESTROY:
            // Tells the help engine that this dialog no longer needs it, whichever way the dialog
            // was closed.
            WinHelp(dialog, AboutHelpFile, HELP_QUIT, 0);
            return 0;
        default:
            return 0;
    }
}
