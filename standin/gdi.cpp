// The graphics stand-in: bitmaps and window surfaces hold real pixels (0x00RRGGBB), memory
// device contexts hold one selected bitmap, and BitBlt copies between them.
#include "standin/gdi.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "standin/loader.hpp"
#include "standin/resource_types.hpp"
#include "standin/window_records.hpp"

namespace {

// Keeps the pixels behind windows and bitmaps, row by row from the top, and copies between them.
// Bitmaps and device contexts sit in the tables of one shared Gdi object, while a window's pixels
// hang on its window record. BeginPaint fits the window's surface to its size and opens a context
// on it until EndPaint; CreateCompatibleDC, SelectObject and DeleteDC run memory contexts, which
// draw on the bitmap selected into them. BitBlt finds the pixels of both its contexts through
// surfaceOf.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // Keeps the pixels that lie in both the old and the new size, at the same coordinates; new
    // ones are 0, which is black.
    void resize(int newWidth, int newHeight) {
        std::vector<std::uint32_t> kept(static_cast<std::size_t>(newWidth * newHeight), 0);
        for (int y = 0; y < std::min(height, newHeight); ++y) {
            for (int x = 0; x < std::min(width, newWidth); ++x) {
                // at() still counts with the old width here, so the new size may be stored only
                // after the copy. Widening from 2 to 3 moves pixel (1, 1) from index 3 to index 4.
                kept[static_cast<std::size_t>(y * newWidth + x)] = at(x, y);
            }
        }
        width = newWidth;
        height = newHeight;
        pixels = std::move(kept);
    }
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A window's pixels live with the window and go with it.
constexpr char SurfaceKey[] = "gdi.surface";

struct WindowSurface : standin::WindowAttachment {
    Surface surface;
};

// Gives null for an unknown window, and also for one without a surface unless `make` is set. The
// pointer leads into the window's attachment and must not be kept beyond it.
Surface* windowSurface(HWND window, bool make) {
    standin::Window* record = standin::findWindow(window);
    if (record == nullptr) {
        return nullptr;
    }
    auto found = record->attachments.find(SurfaceKey);
    if (found == record->attachments.end()) {
        if (!make) {
            return nullptr;
        }
        found = record->attachments.emplace(SurfaceKey, std::make_unique<WindowSurface>()).first;
    }
    // The cast relies on nothing but a WindowSurface being stored under this key.
    return &static_cast<WindowSurface*>(found->second.get())->surface;
}

struct Bitmap {
    Surface surface;
    BYTE bitsPerPixel = 4;  // as a device bitmap of the 16-colour display
    // The memory context that holds the bitmap, 0 when free. It mirrors DeviceContext::selected,
    // and both must change together: DeleteObject and SelectObject decide by this field alone.
    HDC selectedInto = 0;
};

// The window field tells the two kinds apart: nonzero for a paint context, 0 for a memory context,
// whose two bitmap fields are then set.
struct DeviceContext {
    HWND window = 0;       // a paint context: the window whose surface it draws on
    HBITMAP selected = 0;  // a memory context: its bitmap
    HBITMAP original = 0;  // the 1-by-1 bitmap it was made with
};

struct Gdi {
    std::map<HBITMAP, Bitmap> bitmaps;
    std::map<HDC, DeviceContext> contexts;
    // The next number to try, not necessarily a free one; newHandle checks it against both tables.
    HANDLE nextHandle = 0x2000;
    bool failCompatibleDC = false;
    bool failBitmapLoading = false;
};

Gdi& gdi() {
    static Gdi state;
    return state;
}

// GDI handles come from one pool, so a bitmap and a device context never share a number.
HANDLE newHandle() {
    Gdi& state = gdi();
    for (;;) {
        const HANDLE candidate = state.nextHandle;
        state.nextHandle = static_cast<HANDLE>(state.nextHandle + 1);
        // After 0xFFFF the 16-bit counter wraps to 0, which means failure to callers, so it starts
        // again at 0x2000. Handles from the first round may still be live then, hence the check of
        // both tables below.
        if (state.nextHandle == 0) {
            state.nextHandle = 0x2000;
        }
        if (candidate != 0 && state.bitmaps.count(candidate) == 0 &&
            state.contexts.count(candidate) == 0) {
            return candidate;
        }
    }
}

HBITMAP newBitmap(int width, int height, BYTE bitsPerPixel) {
    const HBITMAP handle = newHandle();
    // Indexing creates the entry, which takes the handle out of the pool. References into a
    // std::map stay valid while other entries come and go.
    Bitmap& bitmap = gdi().bitmaps[handle];
    bitmap.surface.resize(width, height);
    bitmap.bitsPerPixel = bitsPerPixel;
    return handle;
}

// The surface a device context draws on: a window's, or its selected bitmap's.
Surface* surfaceOf(HDC context) {
    Gdi& state = gdi();
    const auto found = state.contexts.find(context);
    if (found == state.contexts.end()) {
        return nullptr;
    }
    if (found->second.window != 0) {
        // Looked up anew on each use, so a paint context whose window record has gone yields null
        // instead of stale pixels.
        return windowSurface(found->second.window, false);
    }
    const auto bitmap = state.bitmaps.find(found->second.selected);
    return bitmap == state.bitmaps.end() ? nullptr : &bitmap->second.surface;
}

// Reads `count` bytes, at most 4, low byte first: 28 00 00 00 gives 40. It checks no bounds, so
// the caller must know that the bytes are there.
std::uint32_t readLittle(const BYTE* bytes, int count) {
    std::uint32_t value = 0;
    for (int index = count - 1; index >= 0; --index) {
        value = value << 8 | bytes[index];
    }
    return value;
}

// A packed device-independent bitmap: BITMAPINFOHEADER, a palette, rows bottom-up. Only what a
// 16-bit resource compiler writes for a palette bitmap (1, 4 or 8 bits, uncompressed) is read.
HBITMAP bitmapFromDib(const BYTE* data, DWORD size) {
    constexpr DWORD InfoHeaderSize = 40;
    // The size test comes first, since every header read below depends on these 40 bytes being
    // present.
    if (data == nullptr || size < InfoHeaderSize || readLittle(data, 4) != InfoHeaderSize) {
        return 0;
    }
    const auto width = static_cast<std::int32_t>(readLittle(data + 4, 4));
    const auto height = static_cast<std::int32_t>(readLittle(data + 8, 4));
    const auto planes = readLittle(data + 12, 2);
    const auto bits = readLittle(data + 14, 2);
    const auto compression = readLittle(data + 16, 4);
    DWORD colours = readLittle(data + 32, 4);
    // The limits on width and height also keep the later arithmetic in range: the longest row is
    // 32768 bytes, and 32767 such rows still fit in 32 bits.
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || planes != 1 ||
        compression != 0 || (bits != 1 && bits != 4 && bits != 8)) {
        return 0;
    }
    // A count of 0 means the full palette for the depth: 2, 16 or 256 entries.
    if (colours == 0) {
        colours = 1u << bits;
    }
    // Rows are padded to whole 32-bit units: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2
    // units, so 8 bytes.
    const DWORD rowBytes = (static_cast<DWORD>(width) * bits + 31) / 32 * 4;
    const DWORD paletteOffset = InfoHeaderSize;
    const DWORD bitsOffset = paletteOffset + colours * 4;
    // Once this passes, every palette entry and every row lies within the data, so the loops need
    // no bounds checks of their own.
    if (colours > (1u << bits) || bitsOffset + rowBytes * static_cast<DWORD>(height) > size) {
        return 0;
    }
    // The depth recorded is 4 whatever the resource had, as for a device bitmap; it shows only in
    // GetObject, as the pixels are stored in full colour.
    const HBITMAP handle = newBitmap(width, height, 4);
    Surface& surface = gdi().bitmaps[handle].surface;
    for (int row = 0; row < height; ++row) {
        // The last row stored is the top one: with a height of 3, row 0 is read from stored row 2.
        const BYTE* source = data + bitsOffset + rowBytes * static_cast<DWORD>(height - 1 - row);
        for (int column = 0; column < width; ++column) {
            const DWORD bitIndex = static_cast<DWORD>(column) * bits;
            const BYTE packed = source[bitIndex / 8];
            // The leftmost pixel sits in the highest bits. With 4 bits, column 2 starts at bit 8
            // and is shifted by 4, and column 3 starts at bit 12 and is shifted by 0, both from
            // byte 1.
            const unsigned shift = 8 - bits - bitIndex % 8;
            const DWORD index = (packed >> shift) & ((1u << bits) - 1);
            // A palette may be shorter than the depth allows, so a pixel can point past it. The
            // half-filled bitmap is then erased, so that a refused load leaves no live handle.
            if (index >= colours) {
                gdi().bitmaps.erase(handle);
                return 0;
            }
            const BYTE* quad = data + paletteOffset + index * 4;  // blue, green, red, reserved
            surface.at(column, row) = static_cast<std::uint32_t>(quad[2]) << 16 |
                                      static_cast<std::uint32_t>(quad[1]) << 8 | quad[0];
        }
    }
    return handle;
}

}  // namespace

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/gdi_control.hpp"

namespace standin {

// Nothing for a point outside the surface or a window never painted; asking does not create a
// surface.
std::optional<std::uint32_t> windowPixel(HWND window, int x, int y) {
    const Surface* surface = windowSurface(window, false);
    if (surface == nullptr || x < 0 || y < 0 || x >= surface->width || y >= surface->height) {
        return std::nullopt;
    }
    return surface->at(x, y);
}

// The size as of the last BeginPaint, so a window resized since then still reports the old one.
std::pair<int, int> windowSurfaceSize(HWND window) {
    const Surface* surface = windowSurface(window, false);
    if (surface == nullptr) {
        return {0, 0};
    }
    return {surface->width, surface->height};
}

std::optional<std::uint32_t> bitmapPixel(HBITMAP bitmap, int x, int y) {
    const auto found = gdi().bitmaps.find(bitmap);
    if (found == gdi().bitmaps.end()) {
        return std::nullopt;
    }
    const Surface& surface = found->second.surface;
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) {
        return std::nullopt;
    }
    return surface.at(x, y);
}

std::size_t liveDeviceContexts() {
    return gdi().contexts.size();
}
// Counts the 1-by-1 bitmap of each live memory context too, so a context that is not deleted shows
// up in both counts.
std::size_t liveBitmaps() {
    return gdi().bitmaps.size();
}
// Stays in force for every call until it is turned off again; paint contexts are not affected.
void failCompatibleDC(bool fail) {
    gdi().failCompatibleDC = fail;
}
void failBitmapLoading(bool fail) {
    gdi().failBitmapLoading = fail;
}

}  // namespace standin
#endif

extern "C" {

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (paint == nullptr || IsWindow(window) == 0) {
        return 0;
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = std::max(0, frame.right - frame.left);
    const int height = std::max(0, frame.bottom - frame.top);
    // The first paint creates the surface; later ones find it with its pixels, so what was drawn
    // before survives until it is overwritten.
    Surface& surface = *windowSurface(window, true);
    if (surface.width != width || surface.height != height) {
        surface.resize(width, height);
    }
    const HDC context = newHandle();
    // Each call opens a context of its own, which stays in the table until EndPaint is given its
    // handle.
    gdi().contexts[context] = DeviceContext{window, 0, 0};
    std::memset(paint, 0, sizeof(*paint));
    paint->hdc = context;
    paint->rcPaint =
        RECT{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    return context;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        return 0;
    }
    const auto found = gdi().contexts.find(paint->hdc);
    // The context must belong to this very window. A repeated call finds its entry erased and
    // returns 0.
    if (found == gdi().contexts.end() || found->second.window != window) {
        return 0;
    }
    gdi().contexts.erase(found);
    return 1;
}

HDC CreateCompatibleDC(HDC reference) {
    Gdi& state = gdi();
    // A reference of 0 is allowed, any other must be a live context. It is only checked; nothing
    // is taken over from it.
    if (state.failCompatibleDC || (reference != 0 && state.contexts.count(reference) == 0)) {
        return 0;
    }
    const HDC context = newHandle();
    // A memory context starts with a bitmap selected, so that SelectObject has a previous handle
    // to return and 0 can mean failure alone.
    const HBITMAP original = newBitmap(1, 1, 1);
    state.bitmaps[original].selectedInto = context;
    state.contexts[context] = DeviceContext{0, original, original};
    return context;
}

BOOL DeleteDC(HDC context) {
    Gdi& state = gdi();
    const auto found = state.contexts.find(context);
    if (found == state.contexts.end()) {
        return 0;
    }
    // Only memory contexts own a bitmap. The one selected is released first, so that a caller's
    // bitmap can be selected or deleted afterwards; then the context's original goes with it.
    if (found->second.window == 0) {
        const auto selected = state.bitmaps.find(found->second.selected);
        if (selected != state.bitmaps.end()) {
            selected->second.selectedInto = 0;
        }
        state.bitmaps.erase(found->second.original);
    }
    state.contexts.erase(found);
    return 1;
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
    Gdi& state = gdi();
    const auto found = state.contexts.find(context);
    const auto bitmap = state.bitmaps.find(object);
    // Only bitmaps can be selected, and only into memory contexts; a paint context draws on its
    // window.
    if (found == state.contexts.end() || found->second.window != 0 ||
        bitmap == state.bitmaps.end()) {
        return 0;
    }
    // A bitmap is selected into one memory context at a time.
    if (bitmap->second.selectedInto != 0 && bitmap->second.selectedInto != context) {
        return 0;
    }
    const HBITMAP previous = found->second.selected;
    // The old bitmap is released before the new one is marked. When both are the same bitmap, the
    // reverse order would leave it marked as free while still selected.
    state.bitmaps[previous].selectedInto = 0;
    bitmap->second.selectedInto = context;
    found->second.selected = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Gdi& state = gdi();
    const auto found = state.bitmaps.find(object);
    // A selected bitmap is refused, as its context would be left naming a missing entry. Callers
    // first select the previous bitmap back or delete the context.
    if (found == state.bitmaps.end() || found->second.selectedInto != 0) {
        return 0;
    }
    state.bitmaps.erase(found);
    return 1;
}

BOOL BitBlt(HDC destination, std::int16_t x, std::int16_t y, std::int16_t width,
            std::int16_t height, HDC source, std::int16_t sourceX, std::int16_t sourceY,
            DWORD rasterOperation) {
    Surface* target = surfaceOf(destination);
    const Surface* from = surfaceOf(source);
    if (rasterOperation != SRCCOPY || target == nullptr || from == nullptr) {
        return 0;
    }
    // Copy through a snapshot, so that a context copying onto itself reads what it held.
    const Surface snapshot = *from;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const int readX = sourceX + column, readY = sourceY + row;
            const int writeX = x + column, writeY = y + row;
            // Pixels outside either surface are skipped one by one, so a block that hangs over an
            // edge is clipped and the call still succeeds. A width or height of 0 or less copies
            // nothing and also returns 1.
            if (readX < 0 || readY < 0 || readX >= snapshot.width || readY >= snapshot.height ||
                writeX < 0 || writeY < 0 || writeX >= target->width || writeY >= target->height) {
                continue;
            }
            target->at(writeX, writeY) = snapshot.at(readX, readY);
        }
    }
    return 1;
}

std::int16_t GetObject(HGDIOBJ object, std::int16_t bytes, LPVOID description) {
    const auto found = gdi().bitmaps.find(object);
    if (found == gdi().bitmaps.end() || description == nullptr || bytes <= 0) {
        return 0;
    }
    const Surface& surface = found->second.surface;
    const BYTE bits = found->second.bitsPerPixel;
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = static_cast<std::int16_t>(surface.width);
    info.bmHeight = static_cast<std::int16_t>(surface.height);
    // A device bitmap's rows are whole 16-bit words.
    info.bmWidthBytes = static_cast<std::int16_t>((surface.width * bits + 15) / 16 * 2);
    info.bmPlanes = 1;
    info.bmBitsPixel = bits;
    info.bmBits = 0;
    // A smaller buffer gets only the front of the structure, and the return value tells how many
    // bytes were written.
    const auto copied = static_cast<std::int16_t>(std::min<int>(bytes, sizeof(BITMAP)));
    std::memcpy(description, &info, static_cast<std::size_t>(copied));
    return copied;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    if (gdi().failBitmapLoading || name == nullptr) {
        return 0;
    }
    // The name is either a number packed into the pointer or a real string, and only the matching
    // argument is passed on. bitmapFromDib copies the pixels, so the bitmap does not refer to the
    // resource afterwards.
    const ResourceEntry* resource =
        IS_INTRESOURCE(name) ? FindModuleResource(instance, RT_BITMAP, RESOURCE_ID(name), nullptr)
                             : FindModuleResource(instance, RT_BITMAP, 0, name);
    return resource == nullptr ? 0 : bitmapFromDib(resource->data, resource->size);
}
}
