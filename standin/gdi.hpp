// The graphics interface, as far as a control paints a bitmap from its resources into its
// window: paint device contexts, memory device contexts, bitmaps and BitBlt with SRCCOPY.
// Pixels are real: each window has a surface of its size that a test can read
// (standin/hooks/gdi_control.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "standin/user.hpp"
#include "standin/win_types.hpp"

extern "C" {

constexpr DWORD SRCCOPY = 0x00CC0020;

// What GetObject tells of a bitmap: 14 bytes, as the 16-bit interface lays them out. `bmBits`
// is a far pointer there; the stand-in's device bitmaps have no bits address and give 0.
#pragma pack(push, 1)
struct BITMAP {
    std::int16_t bmType;
    std::int16_t bmWidth;
    std::int16_t bmHeight;
    std::int16_t bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    DWORD bmBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAP) == 14 && offsetof(BITMAP, bmPlanes) == 8);

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

// A device context for painting the whole window, until EndPaint; 0 for a window that does
// not exist.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) STANDIN_LINK_NAME(BeginPaint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) STANDIN_LINK_NAME(EndPaint);

// A memory device context like `reference` (0: like the screen), holding a 1-by-1 monochrome
// bitmap until another is selected; 0 when none can be made.
HDC CreateCompatibleDC(HDC reference) STANDIN_LINK_NAME(CreateCompatibleDC);
BOOL DeleteDC(HDC context) STANDIN_LINK_NAME(DeleteDC);
// Selects a bitmap into a memory device context and returns the one it replaces, or 0.
HGDIOBJ SelectObject(HDC context, HGDIOBJ object) STANDIN_LINK_NAME(SelectObject);
BOOL DeleteObject(HGDIOBJ object) STANDIN_LINK_NAME(DeleteObject);

// Copies a rectangle of pixels; only SRCCOPY is known. Clipped to source and destination.
BOOL BitBlt(HDC destination, std::int16_t x, std::int16_t y, std::int16_t width,
            std::int16_t height, HDC source, std::int16_t sourceX, std::int16_t sourceY,
            DWORD rasterOperation) STANDIN_LINK_NAME(BitBlt);

// Copies up to `bytes` bytes of an object's description (a BITMAP for a bitmap) and returns
// how many it copied; 0 for a handle that names no object.
std::int16_t GetObject(HGDIOBJ object, std::int16_t bytes, LPVOID description)
    STANDIN_LINK_NAME(GetObject);

// A bitmap resource of a module, by number (MAKEINTRESOURCE) or name, made into a device
// bitmap; 0 when the module has no such bitmap or it cannot be read.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) STANDIN_LINK_NAME(LoadBitmap);
}
