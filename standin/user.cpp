// The window-manager stand-in: classes and windows in tables behind 16-bit handles, messages
// sent at once or queued for the pump.
#include "standin/user.hpp"

#include <deque>
#include <map>
#include <vector>

#include "standin/names.hpp"

#include "standin/window_records.hpp"

#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/user_control.hpp"
#endif

namespace {

// Keeps window classes, windows, queued messages and creation records in one process-wide state
// reached through manager(). RegisterClass fills the class table, and CreateWindow copies what it
// needs from a class into a window record before sending the creation messages. Sent messages go
// straight to the window's procedure, while posted ones wait in the queue until pumpOneMessage
// sends them. A procedure may destroy its own window or others at any time, so code that goes on
// after SendMessage looks the handle up again instead of trusting an earlier record pointer.
// DestroyWindow ends in forgetWindow, which clears the handle from the queue, the active slot and
// the table.
struct WindowClass {
    WNDCLASS record{};
    std::string name;
    std::string menuName;
};

struct QueuedMessage {
    HWND window;
    UINT message;
    WPARAM wordParam;
    LPARAM longParam;
};

struct WindowManager {
    std::map<ATOM, WindowClass> classes;
    // Where the next search for a free atom starts, not necessarily a free one; nextWindow works
    // the same way for handles.
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::unique_ptr<standin::Window>> windows;
    HWND nextWindow = 0x0200;
    std::deque<QueuedMessage> queue;
    // Points at creation records on CreateWindow's stack. An entry lives as long as its
    // CreationToken.
    std::map<LPARAM, const CREATESTRUCT*> creations;
    LPARAM nextCreation = 0x0C500001;
    std::int16_t screenWidth = 640;
    std::int16_t screenHeight = 480;
    // A top-level window, or 0 when none is active. Hiding or destroying that window clears it.
    HWND active = 0;
};

// Built on first use, so calls made during static initialisation elsewhere find a ready state.
WindowManager& manager() {
    static WindowManager state;
    return state;
}

bool sameName(const std::string& left, const char* right) {
    return standin::sameIgnoringCase(left, right);
}

// The name is matched without regard to case. With anyInstance the lowest matching atom wins,
// because the map is walked in atom order. The pointer stays good until that class is
// unregistered.
WindowClass* findClass(const char* name, HINSTANCE instance, bool anyInstance) {
    for (auto& [atom, windowClass] : manager().classes) {
        if (sameName(windowClass.name, name) &&
            (anyInstance || windowClass.record.hInstance == instance)) {
            return &windowClass;
        }
    }
    return nullptr;
}

// A class of the instance itself first, then one of any instance.
WindowClass* classForWindow(const char* name, HINSTANCE instance) {
    WindowClass* own = findClass(name, instance, false);
    return own != nullptr ? own : findClass(name, instance, true);
}

// Handles are even numbers from 0x0200 to 0xFFFE, so 0 is free to mean no window. After 0xFFFE the
// 16-bit sum wraps to 0 and is put back to 0x0200. Searching on from the last handle delays the
// reuse of one just freed. Gives 0 when every candidate is taken.
HWND freeWindowHandle() {
    WindowManager& state = manager();
    for (unsigned tries = 0; tries < 0x10000; ++tries) {
        const HWND candidate = state.nextWindow;
        state.nextWindow = static_cast<HWND>(state.nextWindow + 2);
        if (state.nextWindow < 0x0200) {
            state.nextWindow = 0x0200;
        }
        if (state.windows.count(candidate) == 0) {
            return candidate;
        }
    }
    return 0;
}

// Class atoms come from 0xC000 to 0xFFFF, as string atoms do; an unregistered class's atom is
// free to be given again, so registering and unregistering never runs out. 0 when all are taken.
ATOM freeClassAtom() {
    constexpr ATOM FirstAtom = 0xC000;
    WindowManager& state = manager();
    for (unsigned tries = 0; tries < 0x10000 - FirstAtom; ++tries) {
        const ATOM candidate = state.nextAtom;
        state.nextAtom = static_cast<ATOM>(state.nextAtom + 1);
        // After 0xFFFF the sum wraps to 0, which is below the range, so the search goes on at
        // 0xC000.
        if (state.nextAtom < FirstAtom) {
            state.nextAtom = FirstAtom;
        }
        if (state.classes.count(candidate) == 0) {
            return candidate;
        }
    }
    return 0;
}

// Keeps a creation record reachable through a 32-bit long parameter while it is handled.
class CreationToken {
  public:
    // Each token takes a new number, so a window made inside another's WM_CREATE has its own entry
    // and leaves the outer one in place. The record must outlive the token, since the address
    // alone is stored.
    explicit CreationToken(const CREATESTRUCT* creation) {
        WindowManager& state = manager();
        token_ = state.nextCreation++;
        state.creations[token_] = creation;
    }
    ~CreationToken() { manager().creations.erase(token_); }
    CreationToken(const CreationToken&) = delete;
    CreationToken& operator=(const CreationToken&) = delete;
    LPARAM value() const { return token_; }

  private:
    LPARAM token_;
};

// Last step of a window's life; the record and its attachments are freed here. Queued messages
// must go too, or a later window given the same handle would receive them.
void forgetWindow(HWND window) {
    WindowManager& state = manager();
    std::erase_if(state.queue,
                  [window](const QueuedMessage& queued) { return queued.window == window; });
    if (state.active == window) {
        state.active = 0;
    }
    state.windows.erase(window);
}

// Returns a copy of the handles, not a view of the table, so that the caller can destroy the
// children while it walks the list. Grandchildren are not included.
std::vector<HWND> childrenOf(HWND window) {
    std::vector<HWND> children;
    for (const auto& [handle, record] : manager().windows) {
        if (record->parent == window) {
            children.push_back(handle);
        }
    }
    return children;
}

// Child windows do not become active; a record with parent 0 takes the place of whichever window
// was active before.
void noteShown(standin::Window& record) {
    if (record.parent == 0) {
        manager().active = record.handle;
    }
}

// No earlier window is made active in its place: the active window is 0 until another top-level
// window is shown.
void noteHidden(standin::Window& record) {
    if (manager().active == record.handle) {
        manager().active = 0;
    }
}

}  // namespace

namespace standin {

// The table owns the record. The pointer survives the making of other windows, but dangles once
// this window is forgotten, so do not hold it across a message. Handle 0 gives null, which ends
// walks up the parent chain.
Window* findWindow(HWND window) {
    auto found = manager().windows.find(window);
    return found == manager().windows.end() ? nullptr : found->second.get();
}

bool isClassRegistered(const char* className, HINSTANCE instance) {
    return className != nullptr && findClass(className, instance, false) != nullptr;
}

// Answers while WM_NCCREATE or WM_CREATE is being handled. Afterwards the token is gone and the
// result is null, so a procedure must copy what it wants to keep.
const CREATESTRUCT* creationOf(LPARAM longParam) {
    auto found = manager().creations.find(longParam);
    return found == manager().creations.end() ? nullptr : found->second;
}

bool pumpOneMessage() {
    WindowManager& state = manager();
    if (state.queue.empty()) {
        return false;
    }
    // Copied and removed before it is sent: the procedure may post more, pump again or destroy the
    // window, and each of these changes the queue.
    const QueuedMessage queued = state.queue.front();
    state.queue.pop_front();
    SendMessage(queued.window, queued.message, queued.wordParam, queued.longParam);
    return true;
}

// The limit ends the loop even when a procedure posts a new message for each one it handles. The
// result is below the limit just when the queue ran empty.
std::size_t pumpMessages(std::size_t limit) {
    std::size_t dispatched = 0;
    while (dispatched < limit && pumpOneMessage()) {
        ++dispatched;
    }
    return dispatched;
}

}  // namespace standin

#if defined(MORVANE_STANDIN_HOOKS)
namespace standin {

std::size_t liveWindows() {
    return manager().windows.size();
}

std::size_t queuedMessages() {
    return manager().queue.size();
}

void setScreenSize(std::int16_t width, std::int16_t height) {
    manager().screenWidth = width;
    manager().screenHeight = height;
}

void setActiveWindow(HWND window) {
    manager().active = IsWindow(window) ? window : 0;
}

}  // namespace standin
#endif

extern "C" {

ATOM RegisterClass(const WNDCLASS* windowClass) {
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0') {
        return 0;
    }
    // The same name may be registered once for each instance; a difference in case alone does not
    // make it a new name.
    if (findClass(windowClass->lpszClassName, windowClass->hInstance, false) != nullptr) {
        return 0;
    }
    WindowManager& state = manager();
    const ATOM atom = freeClassAtom();
    if (atom == 0) {
        return 0;
    }
    // Map entries do not move when others are added or erased, so the pointers into entry's own
    // strings set below stay good until the class is erased.
    WindowClass& entry = state.classes[atom];
    entry.record = *windowClass;
    entry.name = windowClass->lpszClassName;
    entry.menuName = windowClass->lpszMenuName != nullptr ? windowClass->lpszMenuName : "";
    // The record must not point into the caller's memory, which may be a temporary.
    entry.record.lpszClassName = entry.name.c_str();
    // A null menu name stays null in the record instead of becoming an empty string.
    entry.record.lpszMenuName =
        windowClass->lpszMenuName != nullptr ? entry.menuName.c_str() : nullptr;
    return atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
    if (className == nullptr) {
        return 0;
    }
    WindowManager& state = manager();
    for (auto entry = state.classes.begin(); entry != state.classes.end(); ++entry) {
        WindowClass& windowClass = entry->second;
        if (!sameName(windowClass.name, className) || windowClass.record.hInstance != instance) {
            continue;
        }
        // Windows are matched by the instance that registered the class, not the one that made the
        // window, so a window another instance made from this class also keeps it registered.
        for (const auto& [handle, record] : state.windows) {
            if (sameName(record->className, className) && record->classInstance == instance) {
                return 0;
            }
        }
        // Erasing ends the iterator's life, so the function returns at once instead of going on
        // with the loop.
        state.classes.erase(entry);
        return 1;
    }
    return 0;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, std::int16_t x, std::int16_t y,
                  std::int16_t width, std::int16_t height, HWND parent, HMENU menu,
                  HINSTANCE instance, LPVOID param) {
    if (className == nullptr) {
        return 0;
    }
    const WindowClass* windowClass = classForWindow(className, instance);
    if (windowClass == nullptr || (parent != 0 && !IsWindow(parent))) {
        return 0;
    }
    const HWND handle = freeWindowHandle();
    if (handle == 0) {
        return 0;
    }
    auto record = std::make_unique<standin::Window>();
    record->handle = handle;
    record->className = windowClass->name;
    // The class may come from another instance through classForWindow, so its owner is kept apart
    // from the creating instance stored below. UnregisterClass relies on this one.
    record->classInstance = windowClass->record.hInstance;
    record->procedure = windowClass->record.lpfnWndProc;
    record->title = windowName != nullptr ? windowName : "";
    // Kept hidden for now, so that the ShowWindow call at the end sees a change and sends
    // WM_SHOWWINDOW.
    record->style = style & ~WS_VISIBLE;
    // CW_USEDEFAULT is replaced by 0 for place and size alike; no default layout is worked out.
    record->x = x == CW_USEDEFAULT ? 0 : x;
    record->y = y == CW_USEDEFAULT ? 0 : y;
    record->width = width == CW_USEDEFAULT ? 0 : width;
    record->height = height == CW_USEDEFAULT ? 0 : height;
    record->parent = parent;
    record->menu = menu;
    record->instance = instance;
    // Entered before the first message, because SendMessage finds the procedure through the table
    // and the procedure may ask about its own window.
    manager().windows[handle] = std::move(record);

    // The creation record keeps its own copies: the window may go while it is being made.
    const std::string title = windowName != nullptr ? windowName : "";
    const std::string classText = windowClass->name;
    const standin::Window& created = *standin::findWindow(handle);
    // Place and size are the stored ones, with CW_USEDEFAULT already replaced, while the style is
    // the caller's and still holds WS_VISIBLE.
    const CREATESTRUCT creation{
        .lpCreateParams = param,
        .hInstance = instance,
        .hMenu = menu,
        .hwndParent = parent,
        .cy = created.height,
        .cx = created.width,
        .y = created.y,
        .x = created.x,
        .style = static_cast<LONG>(style),
        .lpszName = title.c_str(),
        .lpszClass = classText.c_str(),
        .dwExStyle = 0,
    };
    {
        // The inner block ends the token's life before WM_SIZE is sent.
        const CreationToken token(&creation);
        if (SendMessage(handle, WM_NCCREATE, 0, token.value()) == 0) {
            // A window refused at WM_NCCREATE still hears WM_NCDESTROY, so that it can undo
            // whatever it had begun.
            SendMessage(handle, WM_NCDESTROY, 0, 0);
            forgetWindow(handle);
            return 0;
        }
        // The procedure may have accepted WM_NCCREATE and still destroyed the window, in which
        // case WM_CREATE must not follow.
        if (!IsWindow(handle)) {
            return 0;
        }
        if (SendMessage(handle, WM_CREATE, 0, token.value()) == -1) {
            // Past WM_NCCREATE a refusal takes the full way out, with WM_DESTROY, children and
            // WM_NCDESTROY. If the procedure has already destroyed the window, this does nothing.
            DestroyWindow(handle);
            return 0;
        }
    }
    if (!IsWindow(handle)) {
        return 0;
    }
    // Read afresh, because the procedure may have resized the window during WM_CREATE. The width
    // goes in the low word and the height in the high one: 640 by 480 gives 0x01E00280.
    standin::Window* current = standin::findWindow(handle);
    SendMessage(handle, WM_SIZE, SIZE_RESTORED,
                MAKELONG(static_cast<WORD>(current->width), static_cast<WORD>(current->height)));
    if ((style & WS_VISIBLE) != 0 && IsWindow(handle)) {
        ShowWindow(handle, SW_SHOW);
    }
    // WM_SIZE and WM_SHOWWINDOW can also end in the window's destruction, so the handle is checked
    // once more.
    return IsWindow(handle) ? handle : 0;
}

BOOL DestroyWindow(HWND window) {
    standin::Window* record = standin::findWindow(window);
    if (record == nullptr || record->destroying) {
        return 0;
    }
    // Stops a second round when the procedure calls DestroyWindow again from WM_DESTROY or
    // WM_NCDESTROY; that inner call returns 0.
    record->destroying = true;
    if (record->visible) {
        // Hidden without WM_SHOWWINDOW, and before WM_DESTROY, so a procedure handling that
        // message no longer finds its window visible or active.
        record->visible = false;
        record->style &= ~WS_VISIBLE;
        noteHidden(*record);
    }
    SendMessage(window, WM_DESTROY, 0, 0);
    // Listed after WM_DESTROY, so children the procedure destroyed or made there are accounted
    // for. The parent's record stays in the table until its own WM_NCDESTROY has been handled.
    for (const HWND child : childrenOf(window)) {
        DestroyWindow(child);
    }
    SendMessage(window, WM_NCDESTROY, 0, 0);
    forgetWindow(window);
    return 1;
}

BOOL IsWindow(HWND window) {
    return standin::findWindow(window) != nullptr ? 1 : 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    const standin::Window* record = standin::findWindow(window);
    if (record == nullptr || record->procedure == nullptr) {
        return 0;
    }
    // The record may go while the procedure runs: take what is needed first.
    const WNDPROC procedure = record->procedure;
    return procedure(window, message, wordParam, longParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    // Checked when posting; if the window goes before the pump gets there, forgetWindow drops the
    // message.
    if (!IsWindow(window)) {
        return 0;
    }
    manager().queue.push_back(QueuedMessage{window, message, wordParam, longParam});
    return 1;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
        // Must be nonzero, since CreateWindow takes 0 as a refusal. WM_CREATE falls to the default
        // 0, which lets creation go on because there the refusal is -1.
        case WM_NCCREATE:
            return 1;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        default:
            return 0;
    }
}

// There is no stacking order here, so the insertAfter handle is ignored. Showing or hiding through
// the flags updates the active window but sends no WM_SHOWWINDOW, unlike ShowWindow.
BOOL SetWindowPos(HWND window, HWND, std::int16_t x, std::int16_t y, std::int16_t width,
                  std::int16_t height, UINT flags) {
    standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    if ((flags & SWP_NOMOVE) == 0) {
        record->x = x;
        record->y = y;
    }
    bool resized = false;
    if ((flags & SWP_NOSIZE) == 0 && (record->width != width || record->height != height)) {
        record->width = width;
        record->height = height;
        resized = true;
    }
    if ((flags & SWP_SHOWWINDOW) != 0 && !record->visible) {
        record->visible = true;
        record->style |= WS_VISIBLE;
        noteShown(*record);
    } else if ((flags & SWP_HIDEWINDOW) != 0 && record->visible) {
        record->visible = false;
        record->style &= ~WS_VISIBLE;
        noteHidden(*record);
    }
    // Sent last, when the record is complete: the procedure sees the new state, and the record is
    // not touched after a call that may free it.
    if (resized) {
        SendMessage(window, WM_SIZE, SIZE_RESTORED,
                    MAKELONG(static_cast<WORD>(width), static_cast<WORD>(height)));
    }
    return 1;
}

BOOL MoveWindow(HWND window, std::int16_t x, std::int16_t y, std::int16_t width,
                std::int16_t height, BOOL) {
    // With neither SWP_NOMOVE nor SWP_NOSIZE set, both place and size are applied.
    return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER);
}

void GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr) {
        return;
    }
    const standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        *rect = RECT{};
        return;
    }
    int left = 0;
    int top = 0;
    // Each place is relative to the parent, so the offsets are added up to the top-level window. A
    // child at 10, 20 of size 50 by 15 in a window at 100, 50 gives left 110, top 70, right 160,
    // bottom 85.
    for (const standin::Window* level = record; level != nullptr;
         level = standin::findWindow(level->parent)) {
        left += level->x;
        top += level->y;
    }
    rect->left = static_cast<std::int16_t>(left);
    rect->top = static_cast<std::int16_t>(top);
    rect->right = static_cast<std::int16_t>(left + record->width);
    rect->bottom = static_cast<std::int16_t>(top + record->height);
}

BOOL ShowWindow(HWND window, std::int16_t command) {
    standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    const bool wasVisible = record->visible;
    // Every command but SW_HIDE counts as show; there is no minimised or maximised state.
    const bool show = command != SW_HIDE;
    if (show == wasVisible) {
        return wasVisible ? 1 : 0;
    }
    // State is changed before the message goes out, and the answer comes from wasVisible because
    // the record may be gone afterwards.
    record->visible = show;
    if (show) {
        record->style |= WS_VISIBLE;
        noteShown(*record);
    } else {
        record->style &= ~WS_VISIBLE;
        noteHidden(*record);
    }
    SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
    return wasVisible ? 1 : 0;
}

BOOL IsWindowVisible(HWND window) {
    const standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        return 0;
    }
    // A child keeps its own visible flag while a parent is hidden, so the whole chain has to be
    // checked.
    for (; record != nullptr; record = standin::findWindow(record->parent)) {
        if (!record->visible) {
            return 0;
        }
    }
    return 1;
}

HWND GetActiveWindow(void) {
    return manager().active;
}

HWND GetParent(HWND window) {
    const standin::Window* record = standin::findWindow(window);
    return record == nullptr ? 0 : record->parent;
}

std::int16_t GetSystemMetrics(std::int16_t index) {
    switch (index) {
        case SM_CXSCREEN:
            return manager().screenWidth;
        case SM_CYSCREEN:
            return manager().screenHeight;
        default:
            return 0;
    }
}
}
