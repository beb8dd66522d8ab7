// Test hooks of the graphics stand-in: the pixels a window shows, live device contexts and
// objects, and switches that make the calls a control relies on fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "standin/win_types.hpp"

namespace standin {

// A pixel of a window's surface as 0x00RRGGBB, or nothing outside the surface or for a window
// that was never painted.
std::optional<std::uint32_t> windowPixel(HWND window, int x, int y);
// Width and height of the surface a window was last painted on, 0 by 0 if never.
std::pair<int, int> windowSurfaceSize(HWND window);
// A pixel of a bitmap, as above: what LoadBitmap made of a resource.
std::optional<std::uint32_t> bitmapPixel(HBITMAP bitmap, int x, int y);

std::size_t liveDeviceContexts();
std::size_t liveBitmaps();

// While on, CreateCompatibleDC makes nothing and returns 0.
void failCompatibleDC(bool fail);
// While on, LoadBitmap finds nothing and returns 0.
void failBitmapLoading(bool fail);

}  // namespace standin
