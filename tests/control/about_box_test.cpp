// The About box behind the (About) entry: a hidden popup window that runs the dialog CipherDlg,
// one at a time for the whole library, placed in the middle of the screen, with its Help and OK
// buttons.
#include "control/control_model.hpp"
#include "standin/dialog.hpp"
#include "standin/help.hpp"
#include "standin/loader.hpp"
#include "standin/messages.hpp"
#include "standin/user.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

using morvane::property::About;

// The dialog runs to its end while the popup is being opened, so the tests queue its input
// beforehand and read its record right after openAbout() returns.
class AboutBox : public ControlHost {
  protected:
    // Opens the About box with the given dialog input queued; the popup window, or 0.
    HWND openAbout(standin::VbProgram& program, HCTL control) {
        return program.openPropertyPopup(control, About);
    }
};

TEST_F(AboutBox, OpensTheDialogThroughAHiddenPopupOnceAtATime) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    const HCTL other = create(program);

    // Queued first, since the test gets no turn of its own between the opening of the dialog and
    // its closing.
    standin::queueDialogCommand(IDOK);
    const HWND popup = openAbout(program, control);
    ASSERT_NE(popup, 0);
    ASSERT_EQ(standin::dialogRecords().size(), 1u);
    const standin::DialogRecord& dialog = standin::dialogRecords().front();
    EXPECT_EQ(dialog.templateName, "CipherDlg");
    EXPECT_EQ(dialog.caption, "About Tarnwell/VBX");
    EXPECT_EQ(dialog.result, 1) << dialog.fault;
    // The popup stays, of no size, until the host destroys it.
    RECT frame{};
    GetWindowRect(popup, &frame);
    EXPECT_EQ(frame.right - frame.left, 0);
    EXPECT_EQ(frame.bottom - frame.top, 0);

    // While it exists no other About box opens, from any control.
    EXPECT_EQ(program.sendControlMessage(control, VBM_INITPROPPOPUP, About, 0), 0);
    EXPECT_EQ(program.sendControlMessage(other, VBM_INITPROPPOPUP, About, 0), 0);
    EXPECT_EQ(standin::dialogRecords().size(), 1u);

    // Destroying the popup is what allows the next box, here from the other control. The records
    // add up over the test, so the second dialog makes two.
    DestroyWindow(popup);
    standin::queueDialogCommand(IDOK);
    const HWND again = openAbout(program, other);
    ASSERT_NE(again, 0);
    EXPECT_EQ(standin::dialogRecords().size(), 2u);
    DestroyWindow(again);
}

TEST_F(AboutBox, OnlyTheAboutEntryHasAPopup) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    // Counted before the requests, so that a window made and then left behind by a refused request
    // would show.
    const std::size_t windows = standin::liveWindows();
    for (const WORD index : std::initializer_list<WORD>{0, 9, 17, 19, 20}) {
        EXPECT_EQ(program.sendControlMessage(control, VBM_INITPROPPOPUP, index, 0), 0);
    }
    EXPECT_EQ(standin::liveWindows(), windows);
}

// Only one About box may be open, so a request marks it as open. The mark has to be taken back
// when the window cannot be made, or no later request would succeed.
TEST_F(AboutBox, APopupThatCannotBeMadeDoesNotLockTheAboutBox) {
    // A running program registers no popup class, so the window cannot be made.
    standin::VbProgram& running = start(HostMode::Run);
    const HCTL control = create(running);
    EXPECT_EQ(running.sendControlMessage(control, VBM_INITPROPPOPUP, About, 0), 0);

    // A design host can make the popup, so a refusal here could only come from the mark left by
    // the failed request.
    standin::VbProgram& design = start(HostMode::Design);
    const HCTL drawn = create(design);
    standin::queueDialogCommand(IDOK);
    const HWND popup = openAbout(design, drawn);
    EXPECT_NE(popup, 0) << "the failed request left the About box marked open";
    DestroyWindow(popup);
}

// The queue is worked through in order within one dialog: Help, a look at the window, Escape, the
// cancel command, another look, then Enter.
TEST_F(AboutBox, ItsButtonsHelpAndCloseButEscapeDoesNot) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    bool openAfterHelp = false;
    bool openAfterEscape = false;
    HWND dialogWindow = 0;
    standin::queueDialogCommand(998);
    standin::queueDialogInput([&](HWND dialog) {
        // The handle is kept because the dialog is gone when the help requests are compared with
        // it.
        dialogWindow = dialog;
        openAfterHelp = IsWindow(dialog) != 0;
    });
    // Escape reaches a dialog as the cancel command. Both the key and the command itself are sent,
    // and neither may close the box.
    standin::queueDialogKey(standin::DialogKey::Escape);
    standin::queueDialogCommand(IDCANCEL);
    standin::queueDialogInput([&](HWND dialog) { openAfterEscape = IsWindow(dialog) != 0; });
    standin::queueDialogKey(standin::DialogKey::Enter);
    const HWND popup = openAbout(program, control);
    ASSERT_NE(popup, 0);
    EXPECT_TRUE(openAfterHelp);
    EXPECT_TRUE(openAfterEscape);
    ASSERT_EQ(standin::dialogRecords().size(), 1u);
    EXPECT_EQ(standin::dialogRecords().front().result, 1) << "Enter presses the default OK";
    // Nothing left over means the dialog did not close before Enter, the last input.
    EXPECT_EQ(standin::queuedDialogInput(), 0u);

    const auto& help = standin::helpRequests();
    // Two requests: one from the Help button and one from closing the dialog.
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].window, dialogWindow);
    EXPECT_EQ(help[0].file, "MORVANE.HLP");
    EXPECT_EQ(help[0].command, HELP_KEY);
    EXPECT_EQ(help[0].keyword, "Contents");
    EXPECT_TRUE(help[0].topicFound);
    // Closing the dialog tells the help engine it is done with the file for that window.
    EXPECT_EQ(help[1].window, dialogWindow);
    EXPECT_EQ(help[1].file, "MORVANE.HLP");
    EXPECT_EQ(help[1].command, HELP_QUIT);
    DestroyWindow(popup);
}

TEST_F(AboutBox, TheDialogIsPlacedInTheMiddleAThirdDown) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    standin::queueDialogCommand(IDOK);
    const HWND popup = openAbout(program, control);
    ASSERT_EQ(standin::dialogRecords().size(), 1u);
    const standin::DialogRecord& dialog = standin::dialogRecords().front();
    // The size is taken from the rectangle before the move, so the checks below also show that
    // placing the dialog does not resize it.
    const int width = dialog.created.right - dialog.created.left;
    const int height = dialog.created.bottom - dialog.created.top;
    // The screen is 640 by 480. Half the spare width goes to the left, but only a third of the
    // spare height above, so the dialog sits higher than the middle.
    EXPECT_EQ(dialog.placed.left, (640 - width) / 2);
    EXPECT_EQ(dialog.placed.top, (480 - height) / 3);
    EXPECT_EQ(dialog.placed.right - dialog.placed.left, width);
    EXPECT_EQ(dialog.placed.bottom - dialog.placed.top, height);
    // ASSERT, because the next line reads the fourth child and needs it to exist.
    ASSERT_EQ(dialog.children.size(), 9u);
    EXPECT_TRUE(dialog.children[3].iconFound) << "the icon control names CIPHERICON";
    DestroyWindow(popup);
}

// The dialog procedure on its own, given windows of chosen sizes.
LRESULT plainWindow(HWND window, UINT message, WPARAM wordParam, LPARAM longParam) {
    return DefWindowProc(window, message, wordParam, longParam);
}

TEST_F(AboutBox, CentringUsesSigned16BitDivisionsThatTruncate) {
    standin::VbProgram& program = start(HostMode::Design);
    // The procedure is found by its exported name and called directly, since the real dialog has
    // one fixed size and would never exceed the screen in these ways.
    const auto dialogProcedure =
        reinterpret_cast<DLGPROC>(GetProcAddress(library, "CIPHERDLGPROC"));
    ASSERT_NE(dialogProcedure, nullptr);
    WNDCLASS plain{};
    plain.lpfnWndProc = &plainWindow;
    plain.lpszClassName = "CentringProbe";
    ASSERT_NE(RegisterClass(&plain), 0);
    struct Case {
        std::int16_t width, height;
        std::int16_t left, top;
    };
    // The first row is the plain case: (640 - 300) / 2 = 170 and (480 - 250) / 3 = 76, the
    // remainder dropped. In the last row -6 / 3 is exactly -2. The width of 641 tells a division
    // from a right shift, which would give -1 and not 0.
    const Case cases[] = {
        {300, 250, 170, 76}, {641, 250, 0, 76},  // -1 / 2 truncates to 0
        {643, 250, -1, 76},                      // -3 / 2 truncates to -1
        {300, 482, 170, 0},                      // -2 / 3 truncates to 0
        {300, 486, 170, -2},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.width) + " by " + std::to_string(each.height));
        // The window starts at 5, 7, which matches no expected position, so a procedure that did
        // not move it would fail every row.
        const HWND window = CreateWindow("CentringProbe", "", WS_POPUP, 5, 7, each.width,
                                         each.height, 0, 0, 0, nullptr);
        ASSERT_NE(window, 0);
        EXPECT_EQ(dialogProcedure(window, WM_INITDIALOG, 0, 0), 1);
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(frame.left, each.left);
        EXPECT_EQ(frame.top, each.top);
        EXPECT_EQ(frame.right - frame.left, each.width);
        EXPECT_EQ(frame.bottom - frame.top, each.height);
        DestroyWindow(window);
    }
    // A class can be unregistered only when none of its windows is left, so each window is
    // destroyed within the loop.
    EXPECT_EQ(UnregisterClass("CentringProbe", 0), 1);
    (void)program;
}

TEST_F(AboutBox, TheDialogProcedureHandlesOnlyItsOwnCommands) {
    start(HostMode::Design);
    const auto dialogProcedure =
        reinterpret_cast<DLGPROC>(GetProcAddress(library, "CIPHERDLGPROC"));
    ASSERT_NE(dialogProcedure, nullptr);
    // These are commands the procedure must leave alone: 997 and 999 lie on either side of the
    // Help command 998, and 2 is IDCANCEL. OK, which is 1, is left out because it is handled.
    for (const WORD id : std::initializer_list<WORD>{0, 2, 3, 997, 999}) {
        EXPECT_EQ(dialogProcedure(0, WM_COMMAND, id, 0), 0) << id;
    }
    // A result of 0 tells the dialog manager that the message was not handled, so the default
    // handling goes ahead.
    EXPECT_EQ(dialogProcedure(0, WM_PAINT, 0, 0), 0);
    EXPECT_TRUE(standin::helpRequests().empty());
}

}  // namespace
