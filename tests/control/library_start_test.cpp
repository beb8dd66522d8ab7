// The library's start-up and its registration with each host: the toolbox picture, the popup
// class shared by every design-time host, the model that fits each host version, and the
// control's window drawn with the picture at design time and hidden at run time.
#include "control/control_data.hpp"
#include "standin/gdi.hpp"
#include "standin/hooks/gdi_control.hpp"
#include "standin/loader.hpp"
#include "standin/message_box.hpp"
#include "standin/messages.hpp"
#include "standin/resource_types.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

class LibraryStart : public ControlHost {
  protected:
    void TearDown() override {
        standin::failBitmapLoading(false);
        standin::failCompatibleDC(false);
        ControlHost::TearDown();
    }

    // A window class belongs to the module that registered it, so the lookup needs the library's
    // instance as well as the name.
    bool popupClassRegistered() const { return standin::isClassRegistered("CCPopup", library); }

    static RECT rectOf(HWND window) {
        RECT frame{};
        GetWindowRect(window, &frame);
        return frame;
    }
};

// The hosts overlap and end in the order they started, so the class has to outlive the host that
// brought it and even the last design-time host.
TEST_F(LibraryStart, ThePopupClassLivesFromTheFirstDesignHostToTheLastHost) {
    standin::VbProgram& first = start(HostMode::Design);
    EXPECT_TRUE(popupClassRegistered());
    standin::VbProgram& second = start(HostMode::Design);
    standin::VbProgram& running = start(HostMode::Run);
    first.end();
    EXPECT_TRUE(popupClassRegistered());
    second.end();
    EXPECT_TRUE(popupClassRegistered()) << "a running host still holds the library";
    running.end();
    EXPECT_FALSE(popupClassRegistered());
}

TEST_F(LibraryStart, ALaterDesignHostRegistersThePopupClassAgain) {
    // Held here as well, the library stays loaded, with its flags, after its last host.
    const HINSTANCE held = LoadLibrary(MORVANE_LIBRARY_PATH);
    // LoadLibrary returns an error code below 32 when it fails.
    ASSERT_GE(held, 32);
    start(HostMode::Design);
    endAll();
    // The only host is gone and so is the class, although the module is still loaded; the next
    // start has to register it anew.
    ASSERT_FALSE(standin::isClassRegistered("CCPopup", held));

    standin::VbProgram& later = start(HostMode::Design);
    // The same instance shows that the library was not loaded afresh, so its data carried over
    // from the first host.
    ASSERT_EQ(library, held);
    EXPECT_TRUE(popupClassRegistered());
    // Queued beforehand, so a dialog that opens during openPropertyPopup finds its command
    // waiting.
    standin::queueDialogCommand(1);
    const HWND popup = later.openPropertyPopup(create(later), 18);
    EXPECT_NE(popup, 0) << "the About box needs the class";
    DestroyWindow(popup);
    endAll();
    FreeLibrary(held);
}

TEST_F(LibraryStart, ARunningHostRegistersNoClass) {
    standin::VbProgram& running = start(HostMode::Run);
    EXPECT_FALSE(popupClassRegistered());
    running.end();
    EXPECT_FALSE(popupClassRegistered());
}

TEST_F(LibraryStart, EachHostGetsTheModelOfItsVersion) {
    struct Case {
        HostMode mode;
        WORD hostVersion;
        WORD modelVersion;
    };
    // A version between two models gets the higher one, as 0x0101 gets 0x0200. Version 0 gets the
    // lowest model, and 0x0400, above them all, gets the highest, 0x0300.
    const Case cases[] = {{HostMode::Run, 0x0000, 0x0100},    {HostMode::Design, 0x0100, 0x0100},
                          {HostMode::Run, 0x0101, 0x0200},    {HostMode::Run, 0x0200, 0x0200},
                          {HostMode::Design, 0x0300, 0x0300}, {HostMode::Run, 0x0400, 0x0300}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.hostVersion);
        start(each.mode, each.hostVersion);
        const std::vector<const MODEL*> models = standin::registeredModels(library);
        ASSERT_EQ(models.size(), 1u);
        const WORD registered = models.front()->usVersion;  // a packed field: copied first
        EXPECT_EQ(registered, each.modelVersion);
        // Ends the host so that the next case starts without one and again expects exactly one
        // model.
        endAll();
    }
}

TEST_F(LibraryStart, ARefusedPopupClassRegistersNoModel) {
    // Someone else's class of that name for the library's instance makes the registration fail.
    const HINSTANCE held = LoadLibrary(MORVANE_LIBRARY_PATH);
    ASSERT_GE(held, 32);
    WNDCLASS squatter{};
    squatter.lpfnWndProc = &DefWindowProc;
    squatter.hInstance = held;
    squatter.lpszClassName = "CCPopup";
    ASSERT_NE(RegisterClass(&squatter), 0);
    // Built directly and not through start, since the load is expected to fail and its error is
    // what the test checks.
    standin::VbProgram program(HostMode::Design);
    const auto loaded = program.loadControlLibrary(MORVANE_LIBRARY_PATH);
    EXPECT_EQ(loaded.error, standin::HostError::InitRefused);
    EXPECT_TRUE(standin::registeredModels(held).empty());
    // Success here also shows that the library, when refused, did not remove a class it had not
    // registered.
    EXPECT_EQ(UnregisterClass("CCPopup", held), 1);
    FreeLibrary(held);
}

TEST_F(LibraryStart, DesignTimePaintPutsTheToolboxPictureOnTheWindow) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = program.createControl("Tarnwell", {10, 20, 100, 100}).value;
    const HWND window = program.windowOf(control);
    const RECT frame = rectOf(window);
    // The size asked for above was larger, so 28 by 28 has to come from the picture.
    EXPECT_EQ(frame.right - frame.left, 28);
    EXPECT_EQ(frame.bottom - frame.top, 28);

    const std::size_t contexts = standin::liveDeviceContexts();
    SendMessage(window, WM_PAINT, 0, 0);
    // The paint must give back each device context it took, or the count would be higher than
    // before.
    EXPECT_EQ(standin::liveDeviceContexts(), contexts);
    ASSERT_EQ(standin::windowSurfaceSize(window), std::make_pair(28, 28));
    // A second copy of the picture to compare with; it belongs to the test, which deletes it
    // below.
    const HBITMAP picture = LoadBitmap(library, MAKEINTRESOURCE(8000));
    ASSERT_NE(picture, 0);
    for (int y = 0; y < 28; ++y) {
        for (int x = 0; x < 28; ++x) {
            // An ASSERT stops at the first wrong pixel instead of reporting up to 784 of them.
            ASSERT_EQ(standin::windowPixel(window, x, y), standin::bitmapPixel(picture, x, y))
                << x << ", " << y;
        }
    }
    DeleteObject(picture);
    // The raised button: light top-left corner, dark bottom-right, grey face.
    EXPECT_EQ(standin::windowPixel(window, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(standin::windowPixel(window, 27, 27), 0x000000u);
    EXPECT_EQ(standin::windowPixel(window, 3, 3), 0xC0C0C0u);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(LibraryStart, TheWindowKeepsThePicturesSize) {
    standin::VbProgram& program = start(HostMode::Design);
    const HWND window = program.windowOf(create(program));
    // First a size above the picture's, then below through MoveWindow one under it; neither may
    // stick.
    SetWindowPos(window, 0, 0, 0, 50, 60, SWP_NOMOVE | SWP_NOZORDER);
    RECT frame = rectOf(window);
    EXPECT_EQ(frame.right - frame.left, 28);
    EXPECT_EQ(frame.bottom - frame.top, 28);
    MoveWindow(window, 4, 5, 1, 1, 1);
    frame = rectOf(window);
    EXPECT_EQ(frame.right - frame.left, 28);
    EXPECT_EQ(frame.bottom - frame.top, 28);
}

TEST_F(LibraryStart, RunTimePaintHidesTheWindowInItsParentsCorner) {
    standin::VbProgram& program = start(HostMode::Run);
    const HCTL control = program.createControl("Tarnwell", {30, 40, 100, 100}).value;
    const HWND window = program.windowOf(control);
    // Made visible first, so that the check below proves that the paint hid it.
    ShowWindow(window, SW_SHOW);
    SendMessage(window, WM_PAINT, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
    const RECT frame = rectOf(window);
    const RECT form = rectOf(program.form());
    EXPECT_EQ(frame.left, form.left);
    EXPECT_EQ(frame.top, form.top);
    EXPECT_EQ(standin::windowPixel(window, 0, 0), std::nullopt) << "nothing was drawn";
}

TEST_F(LibraryStart, WithoutAMemoryContextNothingIsDrawn) {
    standin::VbProgram& program = start(HostMode::Design);
    const HWND window = program.windowOf(create(program));
    // Set once the window exists, so the refusal meets the paint alone.
    standin::failCompatibleDC(true);
    const std::size_t contexts = standin::liveDeviceContexts();
    SendMessage(window, WM_PAINT, 0, 0);
    EXPECT_EQ(standin::liveDeviceContexts(), contexts) << "the paint was ended";
    // With the picture drawn, this corner would be white and the pixel at 3, 3 grey, so black at
    // both means that it was not copied.
    EXPECT_EQ(standin::windowPixel(window, 0, 0), 0x000000u);
    EXPECT_EQ(standin::windowPixel(window, 3, 3), 0x000000u);
}

TEST_F(LibraryStart, AMissingPictureIsReportedAndTheLibraryStillLoads) {
    // Has to come before start: the message appears before any control is created, so the picture
    // is loaded with the library.
    standin::failBitmapLoading(true);
    standin::VbProgram& program = start(HostMode::Design);
    ASSERT_EQ(standin::messageBoxCalls().size(), 1u);
    const standin::MessageBoxCall& shown = standin::messageBoxCalls().front();
    EXPECT_EQ(shown.owner, 0);
    EXPECT_EQ(shown.text, "Error Loading Bitmap");
    EXPECT_EQ(shown.caption, "ERROR");
    EXPECT_EQ(shown.style, MB_OK);

    const HCTL control = program.createControl("Tarnwell", {0, 0, 100, 100}).value;
    const HWND window = program.windowOf(control);
    const RECT frame = rectOf(window);
    // The window takes its size from the picture even when there is none, not from the 100 by 100
    // asked for.
    EXPECT_EQ(frame.right - frame.left, 0);
    EXPECT_EQ(frame.bottom - frame.top, 0);
    SendMessage(window, WM_PAINT, 0, 0);
    EXPECT_EQ(standin::windowSurfaceSize(window), std::make_pair(0, 0));
    EXPECT_EQ(text(program, control, "Version"), "1.10") << "the control itself works";
}

TEST_F(LibraryStart, APictureThatLoadsShowsNoMessage) {
    start(HostMode::Design);
    // Shows that the message in the test before depends on the failed load and does not come up at
    // each start.
    EXPECT_TRUE(standin::messageBoxCalls().empty());
}

}  // namespace
