// The control procedure: creation and destruction of a control, its window's size and picture,
// and the host's control messages.
#include "control/control_procedure.hpp"

#include "control/about_box.hpp"
#include "control/control_data.hpp"
#include "control/help_topics.hpp"
#include "control/host_mode.hpp"
#include "control/library_start.hpp"
#include "control/property_indexes.hpp"
#include "control/property_messages.hpp"
#include "control/report_status.hpp"
#include "instances/cipher_slots.hpp"
#include "record/control_version.hpp"
#include "record/status_codes.hpp"
#include "standin/gdi.hpp"
#include "standin/messages.hpp"
#include "standin/user.hpp"

namespace morvane {
namespace {

constexpr char AboutText[] = "Click on \"...\" for Info";
// What a new control shows before a program sets anything: ECB over one 8-byte block.
constexpr std::int16_t InitialBufferSize = 8;

void initialiseControl(HCTL control, CipherCtlData& data) {
    data.BlockSize = BlockBits;
    data.DESMode = ModeEcb;
    data.BufferSize = InitialBufferSize;
    data.ParityCheck = 0;
    data.About = VBCreateHsz(segmentOf(control), AboutText);
    data.Version = VBCreateHsz(segmentOf(control), ControlVersionText);
    if (!atRunTime()) {
        return;
    }
    // The new instance keeps its own initial state: the properties reach it only when a
    // program sets them.
    data.Handle = allocateContext(control);
    if (data.Handle == NoHandle) {
        reportStatus(control, ERR_NO_SLOT);
    } else {
        data.Status = StatusOk;
    }
}

void releaseControl(CipherCtlData& data) {
    if (atRunTime()) {
        releaseContext(data.Handle);
    }
    // The fields lie packed, at odd offsets too: each is named, never pointed at.
    VBDestroyHsz(data.CipherKey);
    data.CipherKey = 0;
    VBDestroyHsz(data.InitVector);
    data.InitVector = 0;
    VBDestroyHsz(data.RandomKey);
    data.RandomKey = 0;
    VBDestroyHsz(data.About);
    data.About = 0;
    VBDestroyHsz(data.Version);
    data.Version = 0;
}

void paintToolboxBitmap(HWND window) {
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(window, &paint);
    const HDC memory = CreateCompatibleDC(screen);
    if (memory == 0) {
        EndPaint(window, &paint);
        return;
    }
    SelectObject(memory, ToolboxBitmap);
    BitBlt(screen, 0, 0, ToolboxBitmapInfo.bmWidth, ToolboxBitmapInfo.bmHeight, memory, 0, 0,
           SRCCOPY);
    DeleteDC(memory);
    EndPaint(window, &paint);
}

// The About entry's popup: one at a time for the whole library.
LONG openAboutPopup() {
    if (PopupOpen) {
        return 0;
    }
    PopupOpen = true;
    const HWND popup =
        CreateWindow(PopupClassName, nullptr, WS_POPUP, 0, 0, 0, 0, 0, 0, LibraryInstance, nullptr);
    if (popup == 0) {
        // No window will ever be destroyed to clear the flag: clear it now, or the About box
        // could not be opened again while the library stays loaded.
        PopupOpen = false;
    }
    return MAKELONG(popup, 0);
}

}  // namespace
}  // namespace morvane

using namespace morvane;

extern "C" LONG CIPHERCTLPROC(HCTL control, HWND window, WORD message, WORD wordParam,
                              LONG longParam) {
    CipherCtlData* data = controlData(control);
    if (data == nullptr) {
        return VBDefControlProc(control, window, message, wordParam, longParam);
    }
    switch (message) {
        case WM_NCCREATE:
            initialiseControl(control, *data);
            break;
        case WM_NCDESTROY:
            releaseControl(*data);
            break;
        case WM_SIZE:
            SetWindowPos(window, 0, 0, 0, ToolboxBitmapInfo.bmWidth, ToolboxBitmapInfo.bmHeight,
                         SWP_NOMOVE | SWP_NOZORDER);
            break;
        case WM_PAINT:
            if (atDesignTime()) {
                paintToolboxBitmap(window);
            } else {
                // Hidden at run time, and moved to the parent's corner.
                SetWindowPos(window, 0, 0, 0, ToolboxBitmapInfo.bmWidth, ToolboxBitmapInfo.bmHeight,
                             SWP_HIDEWINDOW);
            }
            break;
        case VBM_HOSTMESSAGE:
            if (!atDesignTime()) {
                return 0;
            }
            break;
        case VBM_GETPROPERTY:
            onGetProperty(control, wordParam);
            break;
        case VBM_SETPROPERTY:
            onSetProperty(control, wordParam, longParam);
            break;
        case VBM_INITPROPPOPUP:
            if (wordParam == property::About) {
                return openAboutPopup();
            }
            break;
        case VBM_HELP:
            if (const char* topic = helpTopicFor(wordParam); topic != nullptr) {
                showHelpTopic(topic);
                return 0;
            }
            break;
        default:
            break;
    }
    // A Fault handler may have destroyed the control meanwhile; its default processing then
    // has nothing left to work on.
    if (controlData(control) == nullptr) {
        return 0;
    }
    return VBDefControlProc(control, window, message, wordParam, longParam);
}
