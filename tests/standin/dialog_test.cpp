// The modal dialog stand-in: a window and its controls made from a template resource, placed
// with fixed dialog base units, driven by queued input, ended by EndDialog, and refused with -1
// instead of waiting for input that will never come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/dialog.hpp"
#include "standin/hooks/dialog_control.hpp"
#include "standin/hooks/loader_control.hpp"
#include "standin/hooks/user_control.hpp"
#include "standin/loader.hpp"
#include "standin/messages.hpp"
#include "standin/resource_types.hpp"
#include "standin/user.hpp"
#include "standin/vbapi.hpp"

namespace {

// Style bit that says the template carries a point size and a face name after its caption. It is
// the one difference between the two working templates below, and it decides which base units the
// dialog gets: 6 by 13 with the bit, 8 by 16 without.
constexpr DWORD WithFont = 0x00000040;

// A template in the 16-bit layout: two buttons, the second the default one.
std::vector<BYTE> dialogTemplate(DWORD style) {
    std::vector<BYTE> bytes;
    // Writes the low byte first, whatever the host's byte order: put(194, 2) appends C2 00.
    const auto put = [&](std::uint32_t value, int width) {
        for (int index = 0; index < width; ++index) {
            bytes.push_back(static_cast<BYTE>(value >> (8 * index)));
        }
    };
    const auto text = [&](const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
    };
    // The layout has no field names or padding, so the order and widths of these calls are the
    // format: style, control count, then x, y, width and height as 16-bit words.
    put(style, 4);
    // Must equal the number of button() calls below, since nothing else in the bytes says how many
    // controls follow.
    put(2, 1);
    for (const std::uint32_t value : {6, 15, 194, 156}) {
        put(value, 2);
    }
    // The menu and window class names, both empty, so each is a single zero byte before the
    // caption.
    text("");
    text("");
    text("Probe");
    // The font fields exist only when the style says so. Writing them without the bit would make
    // the first button's position start in the wrong place.
    if ((style & WithFont) != 0) {
        put(8, 2);
        text("MS Sans Serif");
    }
    const auto button = [&](WORD id, DWORD buttonStyle, const char* label) {
        for (const std::uint32_t value : {4, 8, 40, 16}) {
            put(value, 2);
        }
        put(id, 2);
        // The high bits make a visible child that is a tab stop; the low bits carry the button
        // kind, where 1 marks the default button that Enter presses.
        put(0x50010000 | buttonStyle, 4);
        put(0x80, 1);
        text(label);
        put(0, 1);
    };
    button(40, 0, "Other");
    button(41, 1, "Default");
    return bytes;
}

const std::vector<BYTE> FontDialog = dialogTemplate(0x90C00000 | WithFont);
const std::vector<BYTE> SystemFontDialog = dialogTemplate(0x90C00000);
// The fixed fields take 13 bytes, the two empty names 2 and the letters of "Probe" 5, so 20 bytes
// end just before the caption's closing zero.
const std::vector<BYTE> BrokenDialog(FontDialog.begin(), FontDialog.begin() + 20);

// The entries point into the vectors above, which must therefore be defined first and never
// change. An entry is found by name or, like number 3, by ordinal.
const ResourceEntry Resources[] = {
    {RT_DIALOG, 0, "PROBE", FontDialog.data(), static_cast<DWORD>(FontDialog.size())},
    {RT_DIALOG, 3, nullptr, SystemFontDialog.data(), static_cast<DWORD>(SystemFontDialog.size())},
    {RT_DIALOG, 0, "BROKEN", BrokenDialog.data(), static_cast<DWORD>(BrokenDialog.size())},
};

struct Heard {
    UINT message;
    WPARAM wordParam;
    LPARAM longParam;
};
// A global because the dialog procedure is a plain function with nowhere to keep state. SetUp
// clears it, so a test that runs two dialogs collects the messages of both.
std::vector<Heard> heard;

// Ends on any command but 40, with the command's id as the result.
BOOL probeDialog(HWND dialog, UINT message, WPARAM wordParam, LPARAM longParam) {
    heard.push_back({message, wordParam, longParam});
    if (message == WM_INITDIALOG) {
        // Posted rather than sent, so that its place in the recorded order shows when the dialog
        // loop dispatches posted messages.
        PostMessage(dialog, WM_USER, 0, 0);
        return 1;
    }
    if (message == WM_COMMAND && wordParam != 40) {
        EndDialog(dialog, static_cast<std::int16_t>(wordParam));
        return 1;
    }
    return 0;
}

FARPROC probe() {
    return reinterpret_cast<FARPROC>(&probeDialog);
}

std::vector<UINT> messages() {
    std::vector<UINT> result;
    for (const Heard& each : heard) {
        result.push_back(each.message);
    }
    return result;
}

// Registers the templates as a module's resources for each test and checks afterwards that no
// window outlived it. Input has to be queued before VBDialogBoxParam is called, because that call
// returns only once the dialog has ended or been refused.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        const ModuleHeader header{"DIALOGS", nullptr, nullptr, nullptr, 0, 0, Resources, 3};
        module = standin::registerStaticModule(header);
        heard.clear();
        standin::clearDialogRecords();
        standin::clearDialogInput();
        // Taken as a baseline, so TearDown compares with what was there before instead of assuming
        // zero.
        windows = standin::liveWindows();
    }
    void TearDown() override {
        // Input left over from a test that stopped early would otherwise drive the next test's
        // dialog.
        standin::clearDialogInput();
        standin::unregisterStaticModule(module);
        EXPECT_EQ(standin::liveWindows(), windows) << "the dialog and its controls are gone";
    }

    HINSTANCE module = 0;
    std::size_t windows = 0;
};

TEST_F(Dialogs, RunsOnQueuedInputUntilEndDialog) {
    HWND seen = 0;
    // Three inputs, used in order: 40 is heard but does not end the dialog, the callback notes the
    // live window, and 41 ends it.
    standin::queueDialogCommand(40);
    standin::queueDialogInput([&](HWND dialog) { seen = dialog; });
    standin::queueDialogCommand(41);
    EXPECT_EQ(VBDialogBoxParam(module, "probe", probe(), 0x1234), 41);
    ASSERT_EQ(standin::dialogRecords().size(), 1u);
    const standin::DialogRecord& record = standin::dialogRecords().front();
    EXPECT_EQ(record.window, seen);
    EXPECT_EQ(record.caption, "Probe");
    EXPECT_EQ(record.result, 41);
    EXPECT_EQ(record.fault, "");
    // Shown after WM_INITDIALOG; posted messages are dispatched before the next input.
    EXPECT_EQ(messages(), (std::vector<UINT>{WM_INITDIALOG, WM_SHOWWINDOW, WM_USER, WM_COMMAND,
                                             WM_COMMAND, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(heard[0].wordParam, record.children[0].window) << "the first control";
    EXPECT_EQ(heard[0].longParam, 0x1234);
    // Index 3 is the first WM_COMMAND, after the initial, show and posted messages. Its low word
    // names the control that sent it, here button 40.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(heard[3].longParam)), record.children[0].window);
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonAndEscapeSendsCancel) {
    standin::queueDialogKey(standin::DialogKey::Escape);
    EXPECT_EQ(VBDialogBoxParam(module, "PROBE", probe(), 0), IDCANCEL);
    standin::queueDialogKey(standin::DialogKey::Enter);
    EXPECT_EQ(VBDialogBoxParam(module, "PROBE", probe(), 0), 41);
}

TEST_F(Dialogs, ADialogLeftWaitingIsAFaultNotAHang) {
    // Command 40 does not end the dialog, so the queue runs dry while it is still open.
    standin::queueDialogCommand(40);
    EXPECT_EQ(VBDialogBoxParam(module, "PROBE", probe(), 0), -1);
    ASSERT_EQ(standin::dialogRecords().size(), 1u);
    EXPECT_NE(standin::dialogRecords().front().fault, "");
    EXPECT_EQ(standin::dialogRecords().front().result, -1);
    const std::vector<UINT> all = messages();
    // Stops the test here if there are too few messages, since end() - 2 below needs at least two.
    ASSERT_GE(all.size(), 2u);
    const std::vector<UINT> last(all.end() - 2, all.end());
    EXPECT_EQ(last, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY})) << "the procedure hears the end";
}

TEST_F(Dialogs, RefusesWhatCannotBeMade) {
    // Each of the four calls spoils one thing: the name, the template, the procedure, the module.
    // Every refusal still leaves a record with its fault, and the procedure hears nothing.
    EXPECT_EQ(VBDialogBoxParam(module, "MISSING", probe(), 0), -1);
    EXPECT_EQ(VBDialogBoxParam(module, "BROKEN", probe(), 0), -1);
    EXPECT_EQ(VBDialogBoxParam(module, "PROBE", nullptr, 0), -1);
    EXPECT_EQ(VBDialogBoxParam(0x7777, "PROBE", probe(), 0), -1);
    EXPECT_EQ(standin::dialogRecords().size(), 4u);
    for (const standin::DialogRecord& record : standin::dialogRecords()) {
        EXPECT_NE(record.fault, "");
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(EndDialog(0x1234, 1), 0) << "not a dialog";
}

TEST_F(Dialogs, DialogUnitsBecomePixelsWithFixedBaseUnits) {
    struct Case {
        LPCSTR name;
        RECT window;  // x 6, y 15, 194 by 156 dialog units
        RECT button;  // x 4, y 8, 40 by 16
    };
    // Horizontal units are multiplied by the base width over 4, vertical ones by the base height
    // over 8. With 6 by 13, x 6 gives 9, y 15 gives 24.375 and so 24, and height 156 gives 253.5
    // and so 254: the result is rounded, not cut. Button positions do not include the dialog's own
    // offset.
    const Case cases[] = {
        {"PROBE", {9, 24, 9 + 291, 24 + 254}, {6, 13, 6 + 60, 13 + 26}},               // 6 by 13
        {MAKEINTRESOURCE(3), {12, 30, 12 + 388, 30 + 312}, {8, 16, 8 + 80, 16 + 32}},  // 8 by 16
    };
    for (const Case& each : cases) {
        // Leaves this case's dialog as the only record, so front() below cannot be the previous
        // one.
        standin::clearDialogRecords();
        standin::queueDialogCommand(41);
        EXPECT_EQ(VBDialogBoxParam(module, each.name, probe(), 0), 41);
        const standin::DialogRecord& record = standin::dialogRecords().front();
        EXPECT_EQ(record.created.left, each.window.left);
        EXPECT_EQ(record.created.top, each.window.top);
        EXPECT_EQ(record.created.right, each.window.right);
        EXPECT_EQ(record.created.bottom, each.window.bottom);
        ASSERT_EQ(record.children.size(), 2u);
        EXPECT_EQ(record.children[0].windowClass, "BUTTON");
        EXPECT_EQ(record.children[0].id, 40);
        EXPECT_EQ(record.children[0].text, "Other");
        EXPECT_EQ(record.children[0].rect.left, each.button.left);
        EXPECT_EQ(record.children[0].rect.top, each.button.top);
        EXPECT_EQ(record.children[0].rect.right, each.button.right);
        EXPECT_EQ(record.children[0].rect.bottom, each.button.bottom);
    }
}

}  // namespace
