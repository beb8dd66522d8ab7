// The window manager: classes, the messages of creation and destruction, placement, visibility
// and the message queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/hooks/user_control.hpp"
#include "standin/user.hpp"

namespace {

// One message with the window and parameters it arrived with. The defaulted comparison lets a test
// compare the whole log with an expected list in one step.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wordParam;
    LPARAM longParam;
    bool operator==(const Seen&) const = default;
};

// The log is one list for the whole test program, so SetUp empties it, and a test that indexes
// into it counts from the last clear().
std::vector<Seen>& seen() {
    static std::vector<Seen> messages;
    return messages;
}

// What the recording procedure answers to WM_NCCREATE and WM_CREATE.
LRESULT NcCreateAnswer = 1;
// 0 lets creation go on and -1 refuses it. Both answers outlive a test, so SetUp puts them back.
LRESULT CreateAnswer = 0;

// Logs each message before answering it, so a refused creation leaves its trace too. Apart from
// the two creation messages, everything goes on to DefWindowProc.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    seen().push_back(Seen{window, message, wordParam, longParam});
    if (message == WM_NCCREATE) {
        return NcCreateAnswer;
    }
    if (message == WM_CREATE) {
        return CreateAnswer;
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

// Classes are looked up by name and instance together, so unregistering one needs the same value
// it was registered with.
constexpr HINSTANCE TestInstance = 0x0042;
constexpr char ClassName[] = "RecordingWindow";

// A class with only a name, a procedure and a style, which is all these tests need.
WNDCLASS plainClass(LPCSTR name, WNDPROC procedure, UINT style = 0) {
    WNDCLASS windowClass{};
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = TestInstance;
    windowClass.lpszClassName = name;
    return windowClass;
}

// Gives each test a freshly registered recording class and an empty log, and checks afterwards
// that no window is left over. Windows made through make() are cleaned up here; those created
// directly must be destroyed by the test itself.
class WindowManager : public ::testing::Test {
  protected:
    void SetUp() override {
        const WNDCLASS windowClass = plainClass(ClassName, &recordingProcedure, CS_HREDRAW);
        ASSERT_NE(RegisterClass(&windowClass), 0);
        seen().clear();
        NcCreateAnswer = 1;
        CreateAnswer = 0;
        windowsBefore = standin::liveWindows();
    }

    void TearDown() override {
        // A parent made before its child takes the child with it, so the later call for the child
        // finds no window and its result is ignored.
        for (const HWND window : made) {
            DestroyWindow(window);
        }
        // Empties the queue so that nothing posted here reaches the next test. The windows have to
        // go before the class does, because UnregisterClass fails while one of them is left.
        standin::pumpMessages();
        EXPECT_EQ(standin::liveWindows(), windowsBefore);
        EXPECT_EQ(UnregisterClass(ClassName, TestInstance), 1);
        // Undoes a test's change of the screen size, which would otherwise carry over to later
        // tests.
        standin::setScreenSize(640, 480);
    }

    // Keeps the handle for TearDown only if creation succeeded; a refused creation returns 0 and
    // leaves nothing to destroy.
    HWND make(DWORD style, HWND parent = 0, std::int16_t x = 10, std::int16_t y = 20,
              std::int16_t width = 30, std::int16_t height = 40) {
        const HWND window = CreateWindow(ClassName, "title", style, x, y, width, height, parent, 0,
                                         TestInstance, nullptr);
        if (window != 0) {
            made.push_back(window);
        }
        return window;
    }

    // Picks one window's messages out of the log in their order of arrival, so that a parent's
    // messages don't disturb the check of its child.
    std::vector<UINT> messagesOf(HWND window) const {
        std::vector<UINT> messages;
        for (const Seen& each : seen()) {
            if (each.window == window) {
                messages.push_back(each.message);
            }
        }
        return messages;
    }

    std::vector<HWND> made;
    std::size_t windowsBefore = 0;
};

TEST_F(WindowManager, AClassIsRegisteredOncePerInstanceAndStaysWhileItHasWindows) {
    const WNDCLASS again = plainClass("recordingwindow", &recordingProcedure);
    EXPECT_EQ(RegisterClass(&again), 0) << "class names are not case-sensitive";
    EXPECT_TRUE(standin::isClassRegistered(ClassName, TestInstance));
    EXPECT_FALSE(standin::isClassRegistered(ClassName, TestInstance + 1));

    const HWND window = make(0);
    ASSERT_NE(window, 0);
    EXPECT_EQ(UnregisterClass(ClassName, TestInstance), 0) << "a window of the class is left";
    EXPECT_EQ(UnregisterClass("NoSuchClass", TestInstance), 0);
    DestroyWindow(window);
    // The window is already gone, so TearDown must not destroy its handle again.
    made.clear();
    EXPECT_EQ(UnregisterClass(ClassName, TestInstance), 1);
    EXPECT_FALSE(standin::isClassRegistered(ClassName, TestInstance));
    // This also gives TearDown the class it expects to unregister; the lower-case name matches
    // ClassName there.
    EXPECT_NE(RegisterClass(&again), 0) << "once unregistered, the name is free again";
}

TEST_F(WindowManager, AnUnregisteredClassGivesItsAtomBack) {
    // A program taken up and let go registers and unregisters its control classes each time:
    // more often than there are class atoms, in one long run.
    const WNDCLASS other = plainClass("ComingAndGoing", &recordingProcedure);
    // Class atoms run from 0xC000 to 0xFFFF, which is 0x4000 or 16384 values. The ten extra rounds
    // can succeed only if unregistering frees an atom for use again.
    for (int round = 0; round < 0x4000 + 10; ++round) {
        const ATOM atom = RegisterClass(&other);
        ASSERT_GE(atom, 0xC000) << "round " << round;
        ASSERT_EQ(UnregisterClass("ComingAndGoing", TestInstance), 1) << "round " << round;
    }
    EXPECT_FALSE(standin::isClassRegistered("ComingAndGoing", TestInstance));
}

TEST_F(WindowManager, CreationSendsItsMessagesInOrderWithTheCreationRecord) {
    const HWND window = make(WS_VISIBLE);
    ASSERT_NE(window, 0);
    EXPECT_EQ(messagesOf(window),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_SHOWWINDOW}));
    // Entries 2 and 3 are WM_SIZE and WM_SHOWWINDOW. WM_SIZE carries the width 30 in the low word
    // and the height 40 in the high word; WM_SHOWWINDOW carries 1 for being shown.
    EXPECT_EQ(seen()[2].longParam, MAKELONG(30, 40));
    EXPECT_EQ(seen()[3].wordParam, 1);
    // The creation record is reachable only while creation runs.
    EXPECT_EQ(standin::creationOf(seen()[0].longParam), nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), window);

    seen().clear();
    const HWND hidden = make(0);
    EXPECT_EQ(messagesOf(hidden), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE}));
    EXPECT_FALSE(IsWindowVisible(hidden));
}

// Filled in by creationReader while the window is being created, because the creation record can't
// be reached once CreateWindow has returned.
LPVOID ParamSeenAtCreation = nullptr;
std::int16_t WidthSeenAtCreation = 0;

LRESULT creationReader(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    if (message == WM_NCCREATE) {
        const CREATESTRUCT* creation = standin::creationOf(longParam);
        ParamSeenAtCreation = creation != nullptr ? creation->lpCreateParams : nullptr;
        // -1 stands for a record that could not be found, so that case can't pass for the expected
        // width of 77.
        WidthSeenAtCreation = creation != nullptr ? creation->cx : -1;
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

TEST_F(WindowManager, TheCreationRecordCarriesTheCreationParameter) {
    const WNDCLASS reader = plainClass("CreationReader", &creationReader);
    ASSERT_NE(RegisterClass(&reader), 0);
    int marker = 0;
    const HWND window =
        CreateWindow("CreationReader", nullptr, 0, 0, 0, 77, 5, 0, 0, TestInstance, &marker);
    ASSERT_NE(window, 0);
    EXPECT_EQ(ParamSeenAtCreation, &marker);
    EXPECT_EQ(WidthSeenAtCreation, 77);
    DestroyWindow(window);
    EXPECT_EQ(UnregisterClass("CreationReader", TestInstance), 1);
}

TEST_F(WindowManager, ARefusedCreationLeavesNoWindow) {
    NcCreateAnswer = 0;
    EXPECT_EQ(make(WS_VISIBLE), 0);
    // Only two messages: without a yes to WM_NCCREATE there is no WM_CREATE, WM_SIZE or
    // WM_DESTROY.
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].message, WM_NCCREATE);
    EXPECT_EQ(seen()[1].message, WM_NCDESTROY) << "what WM_NCCREATE began can be undone";
    EXPECT_EQ(standin::liveWindows(), windowsBefore);

    seen().clear();
    NcCreateAnswer = 1;
    CreateAnswer = -1;
    EXPECT_EQ(make(0), 0);
    // make() returned 0, so the handle the window had for a short time can only be taken from the
    // log.
    const HWND refused = seen().front().window;
    EXPECT_EQ(messagesOf(refused),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(refused));

    EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 1, 1, 0, 0, TestInstance, nullptr), 0);
    EXPECT_EQ(CreateWindow(ClassName, "", WS_CHILD, 0, 0, 1, 1, 0x7777, 0, TestInstance, nullptr),
              0)
        << "the parent is not a window";
}

TEST_F(WindowManager, DestructionReachesChildrenBetweenTheParentsTwoMessages) {
    const HWND parent = make(WS_VISIBLE);
    const HWND child = make(WS_CHILD | WS_VISIBLE, parent);
    ASSERT_NE(child, 0);
    EXPECT_EQ(GetParent(child), parent);
    // Leaves a message waiting for the child, so that the queue check below has something to find
    // if destruction doesn't drop it.
    PostMessage(child, WM_USER, 1, 2);
    seen().clear();
    EXPECT_EQ(DestroyWindow(parent), 1);
    const std::vector<Seen> expected{{parent, WM_DESTROY, 0, 0},
                                     {child, WM_DESTROY, 0, 0},
                                     {child, WM_NCDESTROY, 0, 0},
                                     {parent, WM_NCDESTROY, 0, 0}};
    EXPECT_EQ(seen(), expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(standin::queuedMessages(), 0u) << "messages for a destroyed window are dropped";
    EXPECT_EQ(DestroyWindow(parent), 0);
    EXPECT_EQ(SendMessage(parent, WM_USER, 0, 0), 0);
    EXPECT_EQ(PostMessage(parent, WM_USER, 0, 0), 0);
    made.clear();
}

TEST_F(WindowManager, SetWindowPosMovesSizesShowsAndHidesByItsFlags) {
    const HWND parent = make(WS_VISIBLE, 0, 100, 50, 300, 200);
    const HWND window = make(WS_CHILD | WS_VISIBLE, parent, 10, 20, 30, 40);
    // The cases run in order on the same window, so each expected rectangle builds on the one
    // before. Positions are relative to the parent at 100, 50: in the first case 1, 2 with size 3
    // by 4 gives 101, 52, 104, 56. The second moves it to 105, 56 and ignores the 99s because of
    // SWP_NOSIZE.
    struct Case {
        UINT flags;
        std::int16_t x, y, width, height;
        RECT expected;  // in screen coordinates
        bool resized;
        bool visible;
    };
    const Case cases[] = {
        {SWP_NOZORDER, 1, 2, 3, 4, {101, 52, 104, 56}, true, true},
        {SWP_NOSIZE, 5, 6, 99, 99, {105, 56, 108, 60}, false, true},
        {SWP_NOMOVE | SWP_NOZORDER, 99, 99, 28, 28, {105, 56, 133, 84}, true, true},
        {SWP_NOMOVE, 0, 0, 28, 28, {105, 56, 133, 84}, false, true},
        {SWP_HIDEWINDOW, 0, 0, 28, 28, {100, 50, 128, 78}, false, false},
        {SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW, 0, 0, 0, 0, {100, 50, 128, 78}, false, true},
    };
    for (const Case& each : cases) {
        seen().clear();
        EXPECT_EQ(SetWindowPos(window, 0, each.x, each.y, each.width, each.height, each.flags), 1);
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, each.expected.left) << "flags " << each.flags;
        EXPECT_EQ(rect.top, each.expected.top) << "flags " << each.flags;
        EXPECT_EQ(rect.right, each.expected.right) << "flags " << each.flags;
        EXPECT_EQ(rect.bottom, each.expected.bottom) << "flags " << each.flags;
        // WM_SIZE comes only when the size really changes: the fourth case passes 28 by 28 again
        // and gets none. Hiding and showing through the flags logs no WM_SHOWWINDOW either.
        EXPECT_EQ(messagesOf(window),
                  each.resized ? std::vector<UINT>{WM_SIZE} : std::vector<UINT>{})
            << "flags " << each.flags;
        EXPECT_EQ(IsWindowVisible(window) != 0, each.visible) << "flags " << each.flags;
    }
    seen().clear();
    EXPECT_EQ(MoveWindow(window, 7, 8, 9, 10, 1), 1);
    RECT rect{};
    GetWindowRect(window, &rect);
    // The parent's left edge 100 plus 7 gives 107; its top 50 plus 8 plus the height 10 gives the
    // bottom 68.
    EXPECT_EQ(rect.left, 107);
    EXPECT_EQ(rect.bottom, 68);
    EXPECT_EQ(messagesOf(window), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(seen().back().longParam, MAKELONG(9, 10));
    EXPECT_EQ(SetWindowPos(0x7777, 0, 0, 0, 0, 0, 0), 0);
}

TEST_F(WindowManager, ShowWindowTellsTheWindowOnlyWhenItsVisibilityChanges) {
    const HWND parent = make(0);
    const HWND child = make(WS_CHILD, parent);
    seen().clear();
    // ShowWindow returns the earlier visibility, not success: 0 for the first call, 1 for the
    // second, which changes nothing and so sends no message.
    EXPECT_EQ(ShowWindow(child, SW_SHOW), 0);
    EXPECT_EQ(ShowWindow(child, SW_SHOWNORMAL), 1);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    EXPECT_EQ(GetActiveWindow(), 0) << "a child is never the active window";
    ShowWindow(parent, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(GetActiveWindow(), parent);
    EXPECT_EQ(ShowWindow(child, SW_HIDE), 1);
    // One message for showing and one for hiding the child itself. Showing the parent changed what
    // IsWindowVisible says of the child but sent the child nothing.
    EXPECT_EQ(messagesOf(child), (std::vector<UINT>{WM_SHOWWINDOW, WM_SHOWWINDOW}));
    ShowWindow(parent, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), 0);
}

// The window and wordParam of each WM_USER in the order of dispatch; the test empties it before
// posting.
std::vector<std::pair<HWND, WPARAM>> Dispatched;

LRESULT queueProcedure(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    if (message == WM_USER) {
        Dispatched.emplace_back(window, wordParam);
        // The first message posts a follow-up, which joins the end of the queue.
        if (wordParam == 1) {
            PostMessage(window, WM_USER, 10, 0);
        }
        return 0;
    }
    return DefWindowProc(window, message, wordParam, longParam);
}

TEST_F(WindowManager, PostedMessagesArriveInOrderWhenPumped) {
    const WNDCLASS queueClass = plainClass("QueueWindow", &queueProcedure);
    ASSERT_NE(RegisterClass(&queueClass), 0);
    const HWND first = CreateWindow("QueueWindow", "", 0, 0, 0, 0, 0, 0, 0, TestInstance, nullptr);
    const HWND second = CreateWindow("QueueWindow", "", 0, 0, 0, 0, 0, 0, 0, TestInstance, nullptr);
    Dispatched.clear();
    EXPECT_EQ(PostMessage(first, WM_USER, 1, 0), 1);
    EXPECT_EQ(PostMessage(second, WM_USER, 2, 0), 1);
    EXPECT_EQ(PostMessage(first, WM_USER, 3, 0), 1);
    EXPECT_TRUE(Dispatched.empty()) << "posting dispatches nothing";
    EXPECT_EQ(standin::queuedMessages(), 3u);
    // Three posted messages and the follow-up that the first one posts while the pump is running,
    // which is dispatched last, after the message numbered 3.
    EXPECT_EQ(standin::pumpMessages(), 4u);
    const std::vector<std::pair<HWND, WPARAM>> expected{
        {first, 1}, {second, 2}, {first, 3}, {first, 10}};
    EXPECT_EQ(Dispatched, expected);
    EXPECT_FALSE(standin::pumpOneMessage());

    PostMessage(first, WM_USER, 1, 0);
    // The one message dispatched posts its follow-up, and that one is left in the queue for the
    // next pump.
    EXPECT_EQ(standin::pumpMessages(1), 1u) << "the pump stops at its limit";
    EXPECT_EQ(standin::queuedMessages(), 1u);
    standin::pumpMessages();
    // These windows were not made through make(), so they are destroyed here, before their class
    // can be unregistered.
    DestroyWindow(first);
    DestroyWindow(second);
    EXPECT_EQ(UnregisterClass("QueueWindow", TestInstance), 1);
}

TEST_F(WindowManager, TheScreenIs640By480UnlessATestSaysOtherwise) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    standin::setScreenSize(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    // An index the window manager doesn't know gives 0.
    EXPECT_EQ(GetSystemMetrics(99), 0);
}

// Reports its own destruction through a flag that belongs to the test. The flag is held by
// reference, so it must outlive the window that owns the attachment.
struct Marker : standin::WindowAttachment {
    explicit Marker(bool& flag) : gone(flag) {}
    ~Marker() override { gone = true; }
    bool& gone;
};

TEST_F(WindowManager, DataAttachedToAWindowGoesWithIt) {
    const HWND window = make(0);
    bool gone = false;
    standin::findWindow(window)->attachments["marker"] = std::make_unique<Marker>(gone);
    EXPECT_EQ(standin::findWindow(window)->title, "title");
    DestroyWindow(window);
    made.clear();
    EXPECT_TRUE(gone);
    EXPECT_EQ(standin::findWindow(window), nullptr);
}

}  // namespace
