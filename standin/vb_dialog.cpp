// The modal dialog of the host: made from a template resource of the library, driven by the
// input a test queued, and ended by EndDialog.
#include <deque>
#include <functional>
#include <string>

#include "standin/dialog.hpp"
#include "standin/dialog_template.hpp"
#include "standin/host_records.hpp"
#include "standin/loader.hpp"
#include "standin/messages.hpp"
#include "standin/resource_types.hpp"
#include "standin/user.hpp"
#include "standin/vbapi.hpp"
#include "standin/window_records.hpp"

namespace {

// Runs a modal dialog without a user. VBDialogBoxParam finds and reads the template, makes the
// windows through makeDialog, sends WM_INITDIALOG and then loops, sending posted messages first
// and running one queued input step when none are left. EndDialog just marks the state attached to
// the window; the loop sees the mark, destroys the window and returns the result. Each run leaves
// a DialogRecord in a shared list, with a fault text when it failed.
constexpr char DialogClassName[] = "#32770";
constexpr char DialogStateKey[] = "dialog";
constexpr DWORD SsIcon = 0x0003;
// The low four bits of a control's style hold its kind as a number, not as separate flags, so they
// are masked and compared as a whole.
constexpr DWORD SsTypeMask = 0x000F;
constexpr DWORD BsDefPushButton = 0x0001;
constexpr DWORD BsTypeMask = 0x000F;

// What a running dialog keeps with its window.
struct DialogState : standin::WindowAttachment {
    // Null until all the windows exist; until then messages get default processing and EndDialog
    // refuses.
    DLGPROC procedure = nullptr;
    bool ended = false;
    std::int16_t result = 0;
    // What Enter presses when the template marks no default button.
    WORD defaultButton = IDOK;
};

struct DialogManager {
    std::vector<standin::DialogRecord> records;
    // One queue for all dialogs: a dialog opened from within another takes the next steps from it.
    std::deque<std::function<void(HWND)>> input;
    bool classesRegistered = false;
};

DialogManager& dialogs() {
    static DialogManager state;
    return state;
}

// The pointer belongs to the window's record and dies with it, so fetch it again after anything
// that may destroy the dialog. The cast relies on this key holding nothing but a DialogState.
DialogState* stateOf(HWND window) {
    standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        return nullptr;
    }
    const auto found = record->attachments.find(DialogStateKey);
    return found == record->attachments.end() ? nullptr
                                              : static_cast<DialogState*>(found->second.get());
}

// The dialog class hands every message to the dialog procedure; what it does not handle gets
// the window's default processing. Escape and Enter are the procedure's to act on.
LRESULT dialogWindowProc(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    if (DialogState* state = stateOf(window); state != nullptr && state->procedure != nullptr) {
        const BOOL handled = state->procedure(window, message, wordParam, longParam);
        // The answer to WM_INITDIALOG goes back as it is, even when 0; for other messages 0 means
        // not handled.
        if (handled != 0 || message == WM_INITDIALOG) {
            return handled;
        }
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

// Buttons and static texts draw nothing here; they only hold their text and id.
LRESULT controlWindowProc(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    return DefWindowProc(window, message, wordParam, longParam);
}

// Must run before makeDialog. The classes are registered for instance 0, and CreateWindow still
// finds them for a library's instance because it falls back to a class of any instance.
void registerClasses() {
    if (dialogs().classesRegistered) {
        return;
    }
    for (const char* name :
         {DialogClassName, "BUTTON", "STATIC", "EDIT", "LISTBOX", "SCROLLBAR", "COMBOBOX"}) {
        WNDCLASS windowClass{};
        // Compares addresses, not text, which works because the list holds the DialogClassName
        // array itself.
        windowClass.lpfnWndProc = name == DialogClassName ? &dialogWindowProc : &controlWindowProc;
        windowClass.lpszClassName = name;
        RegisterClass(&windowClass);
    }
    dialogs().classesRegistered = true;
}

// Rounds to the nearest pixel, halves away from zero. 7 units with base 6 and divisor 4 make 42 /
// 4 = 10.5, so (42 + 2) / 4 gives 11; -7 units give -11.
std::int16_t scale(std::int16_t units, int base, int divisor) {
    const int product = units * base;
    const int rounded =
        product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    return static_cast<std::int16_t>(rounded);
}

struct BaseUnits {
    int x;
    int y;
};

// A horizontal unit is a quarter of base.x, a vertical one an eighth of base.y. With base 8, 16,
// the item 10, 10, 50, 14 becomes left 20, top 20, right 120, bottom 48. Sizes are rounded apart
// from places, so equal items come out equally large wherever they stand.
RECT toPixels(BaseUnits base, std::int16_t x, std::int16_t y, std::int16_t width,
              std::int16_t height) {
    const std::int16_t left = scale(x, base.x, 4);
    const std::int16_t top = scale(y, base.y, 8);
    return RECT{left, top, static_cast<std::int16_t>(left + scale(width, base.x, 4)),
                static_cast<std::int16_t>(top + scale(height, base.y, 8))};
}

std::string nameText(LPCSTR name) {
    if (name == nullptr) {
        return "";
    }
    // Tested before the name is read as text, since a numbered resource has no string behind its
    // pointer. Number 101 becomes "#101".
    if (!IS_INTRESOURCE(name)) {
        return name;
    }
    std::string number(1, '#');
    number += std::to_string(RESOURCE_ID(name));
    return number;
}

// For failures before the record is in the shared list, as it adds the record itself. Once the
// dialog is running, finish updates the stored record instead.
std::int16_t fail(standin::DialogRecord& record, HWND window, const std::string& why) {
    record.fault = why;
    record.result = -1;
    if (window != 0 && IsWindow(window)) {
        DestroyWindow(window);
    }
    dialogs().records.push_back(record);
    return -1;
}

// Makes the window and its controls, hidden; 0 when something could not be made.
HWND makeDialog(HINSTANCE instance, const standin::DialogTemplate& layout,
                standin::DialogRecord& record) {
    // The base is picked by whether the template sets a font, not measured from that font.
    const BaseUnits base =
        (layout.style & standin::DialogSetFontStyle) != 0 ? BaseUnits{6, 13} : BaseUnits{8, 16};
    const RECT frame = toPixels(base, layout.x, layout.y, layout.width, layout.height);
    // WS_VISIBLE is held back so that the dialog procedure can fill and move the dialog first;
    // VBDialogBoxParam shows it afterwards.
    const HWND window =
        CreateWindow(DialogClassName, layout.caption.c_str(), layout.style & ~WS_VISIBLE,
                     frame.left, frame.top, static_cast<std::int16_t>(frame.right - frame.left),
                     static_cast<std::int16_t>(frame.bottom - frame.top), 0, 0, instance, nullptr);
    if (window == 0) {
        return 0;
    }
    auto state = std::make_unique<DialogState>();
    for (const standin::DialogItemTemplate& item : layout.items) {
        const RECT place = toPixels(base, item.x, item.y, item.width, item.height);
        const HWND child =
            CreateWindow(item.windowClass.c_str(), item.text.c_str(), item.style, place.left,
                         place.top, static_cast<std::int16_t>(place.right - place.left),
                         static_cast<std::int16_t>(place.bottom - place.top), window, item.id,
                         instance, nullptr);
        if (child == 0) {
            // Also destroys the controls made so far, since they are its children.
            DestroyWindow(window);
            return 0;
        }
        standin::DialogChildRecord childRecord{
            child, item.windowClass, item.id, item.text, item.style, place, true};
        // Only icon statics are looked up; other controls keep iconFound at true.
        if (item.windowClass == "STATIC" && (item.style & SsTypeMask) == SsIcon) {
            childRecord.iconFound =
                FindModuleResource(instance, RT_GROUP_ICON, 0, item.text.c_str()) != nullptr;
        }
        if (item.windowClass == "BUTTON" && (item.style & BsTypeMask) == BsDefPushButton) {
            // If several buttons carry the default style, the last one in the template wins.
            state->defaultButton = item.id;
        }
        record.children.push_back(childRecord);
    }
    standin::findWindow(window)->attachments[DialogStateKey] = std::move(state);
    // Taken before the dialog procedure has run; the placed rectangle is read after WM_INITDIALOG,
    // so the two show whether it moved the dialog.
    GetWindowRect(window, &record.created);
    return window;
}

}  // namespace

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/dialog_control.hpp"

namespace standin {

const std::vector<DialogRecord>& dialogRecords() {
    return dialogs().records;
}
// Call this between dialogs, not from an input step: a running VBDialogBoxParam holds an index
// into the list.
void clearDialogRecords() {
    dialogs().records.clear();
}

void queueDialogInput(std::function<void(HWND)> step) {
    dialogs().input.push_back(std::move(step));
}

void queueDialogCommand(WORD id) {
    queueDialogInput([id](HWND dialog) {
        HWND button = 0;
        // Looked up when the step runs, since the control handles do not exist when it is queued.
        // Window handles can be reused, so the scan goes on to the newest matching record. An
        // unknown id is still sent, with 0 as the button.
        for (const DialogRecord& record : dialogs().records) {
            if (record.window != dialog) {
                continue;
            }
            for (const DialogChildRecord& child : record.children) {
                button = child.id == id ? child.window : button;
            }
        }
        SendMessage(dialog, WM_COMMAND, id, MAKELONG(button, BN_CLICKED));
    });
}

// A key becomes the WM_COMMAND it stands for: IDCANCEL for Escape, the default button's id for
// Enter. The long parameter is 0, so no control is named as the sender.
void queueDialogKey(DialogKey key) {
    queueDialogInput([key](HWND dialog) {
        const DialogState* state = stateOf(dialog);
        const WORD id = key == DialogKey::Escape
                            ? static_cast<WORD>(IDCANCEL)
                            : (state != nullptr ? state->defaultButton : static_cast<WORD>(IDOK));
        SendMessage(dialog, WM_COMMAND, id, 0);
    });
}

std::size_t queuedDialogInput() {
    return dialogs().input.size();
}
void clearDialogInput() {
    dialogs().input.clear();
}

}  // namespace standin
#endif

extern "C" {

std::int16_t VBDialogBoxParam(HANDLE instance, LPCSTR templateName, FARPROC dialogProc,
                              LONG param) {
    standin::DialogRecord record;
    record.templateName = nameText(templateName);
    if (dialogProc == nullptr || templateName == nullptr) {
        return fail(record, 0, "no dialog procedure or template name");
    }
    const ResourceEntry* resource =
        IS_INTRESOURCE(templateName)
            ? FindModuleResource(instance, RT_DIALOG, RESOURCE_ID(templateName), nullptr)
            : FindModuleResource(instance, RT_DIALOG, 0, templateName);
    if (resource == nullptr) {
        return fail(record, 0, "the module has no dialog template " + record.templateName);
    }
    const auto layout = standin::readDialogTemplate(resource->data, resource->size);
    if (!layout) {
        return fail(record, 0, "the dialog template " + record.templateName + " is malformed");
    }
    registerClasses();
    record.caption = layout->caption;
    record.style = layout->style;
    const HWND window = makeDialog(instance, *layout, record);
    if (window == 0) {
        return fail(record, 0, "the dialog's windows could not be made");
    }
    record.window = window;
    // The record is kept while the dialog runs, so that input steps can find its controls.
    dialogs().records.push_back(record);
    // An index and not a reference, because a nested dialog adds to the list and may move its
    // elements.
    const std::size_t index = dialogs().records.size() - 1;
    const auto finish = [&](std::int16_t result, const std::string& fault) {
        standin::DialogRecord& kept = dialogs().records[index];
        kept.result = result;
        kept.fault = fault;
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        return result;
    };

    // Set after the controls are made, so WM_INITDIALOG is the first message the dialog procedure
    // receives.
    stateOf(window)->procedure = reinterpret_cast<DLGPROC>(dialogProc);
    // Simply the first control of the template, whatever its style, or 0 when there are none.
    const HWND firstTabStop = record.children.empty() ? 0 : record.children.front().window;
    SendMessage(window, WM_INITDIALOG, firstTabStop, param);
    if (!IsWindow(window)) {
        return finish(-1, "the dialog was destroyed while it started");
    }
    GetWindowRect(window, &dialogs().records[index].placed);
    if ((layout->style & WS_VISIBLE) != 0) {
        ShowWindow(window, SW_SHOW);
    }
    // The modal loop: messages posted meanwhile are dispatched first, then the next input step.
    for (;;) {
        // Fetched anew in each round, because the last message or step may have destroyed the
        // window and its state.
        const DialogState* state = stateOf(window);
        if (state == nullptr) {
            return finish(-1, "the dialog was destroyed without EndDialog");
        }
        if (state->ended) {
            // The result is passed by value, so it outlasts the state that finish destroys along
            // with the window.
            return finish(state->result, "");
        }
        if (standin::pumpOneMessage()) {
            continue;
        }
        // Nothing else could end the dialog at this point, so it fails with -1 instead of looping
        // for ever.
        if (dialogs().input.empty()) {
            return finish(-1, "the dialog waited for input and none was queued");
        }
        // Taken off the queue before it runs, since the step may queue more input or open a dialog
        // that draws on the same queue.
        const std::function<void(HWND)> step = std::move(dialogs().input.front());
        dialogs().input.pop_front();
        step(window);
    }
}

BOOL EndDialog(HWND dialog, std::int16_t result) {
    DialogState* state = stateOf(dialog);
    if (state == nullptr || state->procedure == nullptr) {
        return 0;
    }
    // The window stays alive until control is back in the modal loop, so the procedure can go on
    // using it after this call. A second call before then replaces the result.
    state->ended = true;
    state->result = result;
    return 1;
}
}
