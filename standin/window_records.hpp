// The window manager's records and its message pump, as the other parts of the stand-in (the
// graphics, the dialogs, the Visual Basic host) and a program's message loop use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "standin/win_types.hpp"

extern "C" {
struct CREATESTRUCT;  // standin/user.hpp
}

namespace standin {

// Data that another part of the stand-in keeps with a window; destroyed with the window,
// after its WM_NCDESTROY.
struct WindowAttachment {
    virtual ~WindowAttachment() = default;
};

struct Window {
    HWND handle = 0;
    std::string className;
    HINSTANCE classInstance = 0;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    std::int16_t x = 0;  // relative to the parent (the screen for a top-level window)
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    HWND parent = 0;
    HMENU menu = 0;
    HINSTANCE instance = 0;
    bool visible = false;
    bool destroying = false;  // between WM_DESTROY and the end of WM_NCDESTROY
    std::map<std::string, std::unique_ptr<WindowAttachment>> attachments;
};

// The record of a live window, or null. Valid until the window is destroyed.
Window* findWindow(HWND window);
bool isClassRegistered(const char* className, HINSTANCE instance);

// The creation record behind WM_NCCREATE's and WM_CREATE's long parameter, valid while those
// messages are handled; null otherwise.
const CREATESTRUCT* creationOf(LPARAM longParam);

// Dispatches one queued message; false when the queue was empty.
bool pumpOneMessage();
// Dispatches queued messages, those posted meanwhile included, until the queue is empty or
// `limit` have been dispatched. Returns how many were dispatched.
std::size_t pumpMessages(std::size_t limit = 100000);

}  // namespace standin
