// The window manager of Windows 3.1 as far as the library and the host need it: window
// classes, windows with a place, a size and visibility, and messages sent at once or queued.
// Window handles are 16-bit numbers into the stand-in's own table; coordinates are 16-bit.
#pragma once

#include <cstdint>

#include "standin/messages.hpp"
#include "standin/win_types.hpp"

extern "C" {

using ATOM = WORD;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    std::int16_t cbClsExtra;
    std::int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// What WM_NCCREATE and WM_CREATE describe. Their long parameter is a 32-bit token, not an
// address: standin::creationOf (standin/window_records.hpp) turns it into this record.
struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    std::int16_t cy;
    std::int16_t cx;
    std::int16_t y;
    std::int16_t x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;

constexpr std::int16_t CW_USEDEFAULT = static_cast<std::int16_t>(0x8000);

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// ShowWindow commands.
constexpr std::int16_t SW_HIDE = 0;
constexpr std::int16_t SW_SHOWNORMAL = 1;
constexpr std::int16_t SW_SHOW = 5;

// GetSystemMetrics indexes.
constexpr std::int16_t SM_CXSCREEN = 0;
constexpr std::int16_t SM_CYSCREEN = 1;

// The class atom, or 0 when a class of that name is already registered for the instance, the
// record is null or it names no procedure or class.
ATOM RegisterClass(const WNDCLASS* windowClass) STANDIN_LINK_NAME(RegisterClass);
// Nonzero when the class existed and no window of it is left.
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) STANDIN_LINK_NAME(UnregisterClass);

// Makes a window of a registered class: WM_NCCREATE, then WM_CREATE, then WM_SIZE, then
// WM_SHOWWINDOW when WS_VISIBLE is in the style. 0 when the class is unknown, the parent is
// not a window, WM_NCCREATE answers 0 or WM_CREATE answers -1.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, std::int16_t x, std::int16_t y,
                  std::int16_t width, std::int16_t height, HWND parent, HMENU menu,
                  HINSTANCE instance, LPVOID param) STANDIN_LINK_NAME(CreateWindow);
// WM_DESTROY, then the child windows are destroyed, then WM_NCDESTROY. Messages still queued
// for the window are dropped.
BOOL DestroyWindow(HWND window) STANDIN_LINK_NAME(DestroyWindow);
BOOL IsWindow(HWND window) STANDIN_LINK_NAME(IsWindow);

// Calls the window's procedure at once; 0 for a handle that names no window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wordParam, LPARAM longParam)
    STANDIN_LINK_NAME(SendMessage);
// Queues the message for standin::pumpMessages; 0 for a handle that names no window.
BOOL PostMessage(HWND window, UINT message, WPARAM wordParam, LPARAM longParam)
    STANDIN_LINK_NAME(PostMessage);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wordParam, LPARAM longParam)
    STANDIN_LINK_NAME(DefWindowProc);

// Places and sizes a window relative to its parent; WM_SIZE when the size changes.
BOOL SetWindowPos(HWND window, HWND insertAfter, std::int16_t x, std::int16_t y, std::int16_t width,
                  std::int16_t height, UINT flags) STANDIN_LINK_NAME(SetWindowPos);
BOOL MoveWindow(HWND window, std::int16_t x, std::int16_t y, std::int16_t width,
                std::int16_t height, BOOL repaint) STANDIN_LINK_NAME(MoveWindow);
// The window's rectangle in screen coordinates.
void GetWindowRect(HWND window, RECT* rect) STANDIN_LINK_NAME(GetWindowRect);
// Shows or hides the window, sending WM_SHOWWINDOW when that changes; nonzero when the window
// was visible before.
BOOL ShowWindow(HWND window, std::int16_t command) STANDIN_LINK_NAME(ShowWindow);
// Nonzero when the window and all its parents are visible.
BOOL IsWindowVisible(HWND window) STANDIN_LINK_NAME(IsWindowVisible);
// The top-level window shown last and still visible, or 0.
HWND GetActiveWindow(void) STANDIN_LINK_NAME(GetActiveWindow);
HWND GetParent(HWND window) STANDIN_LINK_NAME(GetParent);
std::int16_t GetSystemMetrics(std::int16_t index) STANDIN_LINK_NAME(GetSystemMetrics);
}

constexpr LONG MAKELONG(WORD low, WORD high) {
    return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr WORD LOWORD(DWORD value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(DWORD value) {
    return static_cast<WORD>(value >> 16);
}
