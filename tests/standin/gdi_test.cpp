// The graphics stand-in: bitmaps read from a module's DIB resources, memory device contexts,
// BitBlt with clipping, and window surfaces that come and go with their windows.
#include <gtest/gtest.h>

#include <vector>

#include "standin/gdi.hpp"
#include "standin/hooks/gdi_control.hpp"
#include "standin/hooks/loader_control.hpp"
#include "standin/loader.hpp"
#include "standin/resource_types.hpp"
#include "standin/user.hpp"

namespace {

// A 3-by-2 picture, 4 bits a pixel: top row red, green, blue; bottom row white, black, white.
std::vector<BYTE> smallDib() {
    std::vector<BYTE> bytes;
    // Low byte first, as the DIB format wants: put(40, 4) appends 28 00 00 00.
    const auto put = [&](std::uint32_t value, int width) {
        for (int index = 0; index < width; ++index) {
            bytes.push_back(static_cast<BYTE>(value >> (8 * index)));
        }
    };
    put(40, 4);  // header size
    put(3, 4);   // width
    put(2, 4);   // height: positive, so the rows run bottom-up
    put(1, 2);   // planes
    put(4, 2);   // bits a pixel
    put(0, 4);   // no compression
    // Three pixels of 4 bits are 12 bits, and each row is padded to a multiple of 4 bytes.
    put(8, 4);   // image size: two rows of 4 bytes
    // Resolution and colour counts, which bring the header to its 40 bytes. A colour count of zero
    // means the full table for the depth, so 16 entries must follow.
    for (int unused = 0; unused < 4; ++unused) {
        put(0, 4);
    }
    // Pixels hold indexes into this table. Only 9, 10, 12 and 15 are not black, so a nibble read
    // from the wrong place shows up as a wrong colour.
    for (int index = 0; index < 16; ++index) {
        const std::uint32_t colour = index == 9    ? 0xFF0000
                                     : index == 10 ? 0x00FF00
                                     : index == 12 ? 0x0000FF
                                     : index == 15 ? 0xFFFFFF
                                                   : 0x000000;
        put(colour & 0xFF, 1);  // blue, green, red, reserved
        put((colour >> 8) & 0xFF, 1);
        put(colour >> 16, 1);
        put(0, 1);
    }
    // The high half of a byte is the left pixel: F0 F0 reads 15, 0, 15, and the last half byte and
    // the two zero bytes are padding. This row is stored first because the height is positive.
    for (const BYTE packed :
         std::initializer_list<BYTE>{0xF0, 0xF0, 0x00, 0x00}) {  // bottom row: 15, 0, 15
        bytes.push_back(packed);
    }
    for (const BYTE packed :
         std::initializer_list<BYTE>{0x9A, 0xC0, 0x00, 0x00}) {  // top row: 9, 10, 12
        bytes.push_back(packed);
    }
    return bytes;
}

const std::vector<BYTE> Picture = smallDib();
// The header still promises two rows, but the last 4 bytes, the top row, are gone.
const std::vector<BYTE> Truncated(Picture.begin(), Picture.end() - 4);

// The same picture is reachable by number 5 and by name, so both kinds of lookup can be tested;
// number 6 is the one that must fail to load.
const ResourceEntry Resources[] = {
    {RT_BITMAP, 5, nullptr, Picture.data(), static_cast<DWORD>(Picture.size())},
    {RT_BITMAP, 0, "NAMED", Picture.data(), static_cast<DWORD>(Picture.size())},
    {RT_BITMAP, 6, nullptr, Truncated.data(), static_cast<DWORD>(Truncated.size())},
};

LRESULT plainWindow(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    return DefWindowProc(window, message, wordParam, longParam);
}

// Gives each test a module with the pictures and a registered window class, then checks that it
// left no device context or bitmap behind. Every test must therefore delete what it loads or
// creates, even when only the handle was of interest.
class Gdi : public ::testing::Test {
  protected:
    void SetUp() override {
        const ModuleHeader header{"PICTURES", nullptr, nullptr, nullptr, 0, 0, Resources, 3};
        module = standin::registerStaticModule(header);
        contexts = standin::liveDeviceContexts();
        bitmaps = standin::liveBitmaps();
        WNDCLASS plain{};
        plain.lpfnWndProc = &plainWindow;
        plain.lpszClassName = "GdiProbe";
        // A fatal failure in SetUp skips the test body, so no test runs without its window class.
        ASSERT_NE(RegisterClass(&plain), 0);
    }
    void TearDown() override {
        // Switches off the forced failures here because a test may end with one still on, as
        // RefusesWhatItCannotLoad does.
        standin::failCompatibleDC(false);
        standin::failBitmapLoading(false);
        // The next SetUp registers the same class name again and insists that it succeeds.
        UnregisterClass("GdiProbe", 0);
        standin::unregisterStaticModule(module);
        EXPECT_EQ(standin::liveDeviceContexts(), contexts);
        EXPECT_EQ(standin::liveBitmaps(), bitmaps);
    }

    // A popup style without border or caption, so the area to paint is the full width by height.
    // The caller destroys the window.
    HWND window(std::int16_t width, std::int16_t height) {
        return CreateWindow("GdiProbe", "", WS_POPUP, 0, 0, width, height, 0, 0, 0, nullptr);
    }

    HINSTANCE module = 0;
    std::size_t contexts = 0;
    std::size_t bitmaps = 0;
};

TEST_F(Gdi, LoadsABitmapResourceTheRightWayUp) {
    const HBITMAP picture = LoadBitmap(module, MAKEINTRESOURCE(5));
    ASSERT_NE(picture, 0);
    // Pixels are addressed from the top left and given as red, green, blue. Red at (0, 0) comes
    // from the row stored last, which proves the rows were turned over.
    EXPECT_EQ(standin::bitmapPixel(picture, 0, 0), 0xFF0000u);
    EXPECT_EQ(standin::bitmapPixel(picture, 1, 0), 0x00FF00u);
    EXPECT_EQ(standin::bitmapPixel(picture, 2, 0), 0x0000FFu);
    EXPECT_EQ(standin::bitmapPixel(picture, 0, 1), 0xFFFFFFu);
    EXPECT_EQ(standin::bitmapPixel(picture, 1, 1), 0x000000u);
    // One past the width: the padding in the stored row is not a pixel.
    EXPECT_EQ(standin::bitmapPixel(picture, 3, 0), std::nullopt);

    BITMAP info{};
    EXPECT_EQ(GetObject(picture, sizeof info, &info), 14);
    EXPECT_EQ(info.bmType, 0);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(info.bmWidthBytes, 2) << "rows of whole 16-bit words";
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBitsPixel, 4);
    BITMAP part{};
    // Four bytes cover bmType and bmWidth, so bmHeight keeps the zero it was initialised with.
    EXPECT_EQ(GetObject(picture, 4, &part), 4);
    EXPECT_EQ(part.bmWidth, 3);
    EXPECT_EQ(part.bmHeight, 0) << "only the bytes asked for";
    EXPECT_EQ(DeleteObject(picture), 1);
    EXPECT_EQ(GetObject(picture, sizeof info, &info), 0);

    const HBITMAP named = LoadBitmap(module, "named");
    EXPECT_NE(named, 0);
    DeleteObject(named);
}

TEST_F(Gdi, RefusesWhatItCannotLoad) {
    EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(7)), 0) << "no such resource";
    EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(6)), 0) << "rows missing";
    EXPECT_EQ(LoadBitmap(0x7777, MAKEINTRESOURCE(5)), 0) << "no such module";
    // Number 5 is a good picture, so only the switch can explain this refusal.
    standin::failBitmapLoading(true);
    EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(5)), 0);
}

TEST_F(Gdi, BitBltCopiesIntoTheWindowClippedToBothSides) {
    // One pixel wider and taller than the picture, so a copy placed at (1, 1) exactly reaches the
    // right and bottom edges and leaves the first row and column untouched.
    const HWND target = window(4, 3);
    PAINTSTRUCT paint{};
    const HDC screen = BeginPaint(target, &paint);
    ASSERT_NE(screen, 0);
    EXPECT_EQ(paint.hdc, screen);
    EXPECT_EQ(paint.rcPaint.right, 4);
    EXPECT_EQ(paint.rcPaint.bottom, 3);
    const HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, 0);
    const HBITMAP picture = LoadBitmap(module, MAKEINTRESOURCE(5));
    EXPECT_NE(SelectObject(memory, picture), 0) << "the context's own 1-by-1 bitmap";
    EXPECT_EQ(BitBlt(screen, 1, 1, 10, 10, memory, 0, 0, SRCCOPY), 1);
    // Window pixel (x, y) shows picture pixel (x - 1, y - 1). The 10-by-10 request is cut down to
    // the 3 by 2 that exist.
    EXPECT_EQ(standin::windowPixel(target, 1, 1), 0xFF0000u);
    EXPECT_EQ(standin::windowPixel(target, 3, 1), 0x0000FFu);
    EXPECT_EQ(standin::windowPixel(target, 1, 2), 0xFFFFFFu);
    EXPECT_EQ(standin::windowPixel(target, 2, 2), 0x000000u);
    EXPECT_EQ(standin::windowPixel(target, 1, 0), 0x000000u) << "above the copy: untouched";
    // Off the window's top-left corner only the picture's bottom-right pixel lands.
    EXPECT_EQ(BitBlt(screen, -2, -1, 3, 3, memory, 0, 0, SRCCOPY), 1);
    // Picture pixel (2, 1) goes to (-2 + 2, -1 + 1), which is (0, 0), and it is white.
    EXPECT_EQ(standin::windowPixel(target, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(BitBlt(screen, 0, 0, 1, 1, memory, 0, 0, 0x00EE0086), 0) << "only SRCCOPY";
    EXPECT_EQ(DeleteObject(picture), 0) << "still selected";
    // Deleting the context releases the picture selected into it, which is why the same
    // DeleteObject call fails before this line and succeeds after it.
    EXPECT_EQ(DeleteDC(memory), 1);
    EXPECT_EQ(EndPaint(target, &paint), 1);
    EXPECT_EQ(DeleteObject(picture), 1);

    DestroyWindow(target);
    EXPECT_EQ(standin::windowPixel(target, 3, 0), std::nullopt) << "the pixels go with the window";
}

TEST_F(Gdi, ABitmapIsSelectedIntoOneContextAtATime) {
    const HDC first = CreateCompatibleDC(0);
    const HDC second = CreateCompatibleDC(0);
    const HBITMAP picture = LoadBitmap(module, MAKEINTRESOURCE(5));
    // The context's own bitmap is kept so that it can be selected back, which is how the picture
    // is released without deleting the context.
    const HGDIOBJ original = SelectObject(first, picture);
    EXPECT_NE(original, 0);
    // Refused while the first context holds the picture.
    EXPECT_EQ(SelectObject(second, picture), 0);
    // SelectObject returns what was selected before, so getting the picture back also shows that
    // the refused call did not take it from the first context.
    EXPECT_EQ(SelectObject(first, original), picture);
    EXPECT_NE(SelectObject(second, picture), 0);
    DeleteDC(first);
    DeleteDC(second);
    EXPECT_EQ(DeleteObject(picture), 1);
}

TEST_F(Gdi, ContextsCanBeMadeToFailAndNeedAWindowToPaint) {
    standin::failCompatibleDC(true);
    EXPECT_EQ(CreateCompatibleDC(0), 0);
    // Switched off first, so the next refusal can only come from the unknown reference context.
    standin::failCompatibleDC(false);
    EXPECT_EQ(CreateCompatibleDC(0x1234), 0) << "no such reference context";
    PAINTSTRUCT paint{};
    EXPECT_EQ(BeginPaint(0x1234, &paint), 0);
}

}  // namespace
