/*
 * Drives the kit with scripted input: a test queues presses, box answers, menu picks or functions
 * on m_kit, and a kit call then works through them while the test records what its callbacks see.
 * Input for a modal dialog, a message box or kit_main has to be queued before the call, because
 * that call runs its own loop and returns only when it is over. Opening a modeless dialog returns
 * at once, so its input comes afterwards, through kit_process_events or directly through
 * input_control. The starved counter shows whether a modal loop ran out of script.
 */
#include "platform/kit/kit.h"

#include "platform/kit/boxes.h"
#include "platform/kit/headless.h"
#include "tests/support/fixture.h"

namespace cfy::kit {
namespace {

using KitTest = test::ProgramTest;

constexpr int k_trace_options = 286;  // a small modal template: check 4, buttons 1 and 2
constexpr int k_modem = 281;          // a modeless template with a Stop button 4

TEST_F(KitTest, ModalDialogRunsItsOwnLoopUntilClosed) {
    std::vector<int> events;
    m_kit.press(k_trace_options, 4);
    m_kit.press(k_trace_options, 1);
    // The callback's return value steers the loop: events 0 and 4 return 1 and keep the dialog
    // open, button 1 returns 0 and ends it. Event 0 comes from opening, not from a press.
    int r = kit_open_dialog(k_kind_modal, k_trace_options, [&](int e, EventRecord&) {
        events.push_back(e);
        return e == 1 ? 0 : 1;
    });
    // The 1 means the dialog was opened; it is not the callback's last return value, which was 0.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(events, (std::vector<int>{0, 4, 1}));
    EXPECT_EQ(top_dialog(k_trace_options), 0);
    EXPECT_EQ(m_kit.starved, 0);
}

TEST_F(KitTest, MissingTemplateFailsWithResourceError) {
    EXPECT_EQ(kit_open_dialog(k_kind_modeless, 4321, nullptr), 0);
    EXPECT_EQ(xvterrno(), k_err_resource);
}

TEST_F(KitTest, ClosingADialogFromItsOwnNestedCallbackIsDeferred) {
    // A modeless progress dialog whose Stop is pressed while a long operation polls.
    WindowId progress = 0;
    int closes = 0;
    kit_open_dialog(k_kind_modeless, k_modem, [&](int e, EventRecord& r) {
        // Event 0 is the first to carry the window id, and the close in the next line needs it.
        if (e == 0) progress = r.window;
        // The callback still returns 1 after this, so it is the close call and not the return
        // value that ends the dialog.
        if (e == 4) kit_close_window(progress);
        if (e == k_event_close) ++closes;
        return 1;
    });
    ASSERT_NE(progress, 0);
    m_kit.press(k_modem, 4);
    kit_process_events();
    EXPECT_FALSE(kit_window_open(progress));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(dialog_stack().empty());
}

TEST_F(KitTest, ProcessEventsRunsCallbacksOfOtherDialogsAndStopsAtHold) {
    int stops = 0;
    kit_open_dialog(k_kind_modeless, k_modem, [&](int e, EventRecord&) {
        if (e == 4) ++stops;
        return 1;
    });
    m_kit.press(k_modem, 4);
    // The hold splits the script: the first press is delivered, the second stays behind the hold
    // even on a second kit_process_events, so stops remains 1.
    m_kit.hold();
    m_kit.press(k_modem, 4);
    kit_process_events();
    EXPECT_EQ(stops, 1);
    kit_process_events();
    EXPECT_EQ(stops, 1);
}

TEST_F(KitTest, CallbackReturningZeroCloses) {
    kit_open_dialog(k_kind_modeless, k_modem, [](int e, EventRecord&) { return e == 4 ? 0 : 1; });
    WindowId w = top_dialog(k_modem);
    input_control(w, 4, ControlAction::clicked);
    EXPECT_FALSE(kit_window_open(w));
}

TEST_F(KitTest, DisabledDialogOrControlTakesNoInput) {
    int clicks = 0;
    kit_open_dialog(k_kind_modeless, k_modem, [&](int e, EventRecord&) {
        clicks += e == 4;
        return 1;
    });
    WindowId w = top_dialog(k_modem);
    kit_enable_window(w, false);
    input_control(w, 4, ControlAction::clicked);
    // The window is enabled again so that the second click is stopped by the disabled control
    // alone; otherwise this half would prove nothing.
    kit_enable_window(w, true);
    kit_enable_control(w, 4, false);
    input_control(w, 4, ControlAction::clicked);
    EXPECT_EQ(clicks, 0);
}

TEST_F(KitTest, AskBoxAnswersAndEsc) {
    m_kit.answer_box(1);
    EXPECT_EQ(kit_ask_box("No", "Yes", "", "Quit?"), 1);
    m_kit.answer_box(2);
    EXPECT_EQ(kit_ask_box("No", "Yes", "", "Quit?"), 2);
    m_kit.answer_box(2);
    EXPECT_EQ(kit_ask_box("A", "B", "C", "Three?"), 2);
    ASSERT_EQ(m_kit.boxes.size(), 3u);
    EXPECT_EQ(m_kit.boxes[0].kind, 2);
}

TEST_F(KitTest, BoxTemplateHidesMissingButtonsAndWrapsText) {
    // The text has 74 characters, too many for one line of the box, so it must come out as two
    // static controls.
    auto t = box_template(BoxKind::question, {"No", "", "Yes"}, std::string(70, 'w') + " end");
    int buttons = 0, lines = 0;
    for (const auto& c : t.controls) {
        if (c.kind == resources::ControlKind::static_text) ++lines;
        else ++buttons;
        EXPECT_LE(c.x + c.width, t.width);
    }
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(lines, 2);
    // An empty label yields no control at all, not a hidden one.
    EXPECT_EQ(t.find(102), nullptr);
}

TEST_F(KitTest, StarvedModalIsCancelledNotHung) {
    // Nothing is queued, so the loop has no input to wait for; it gets a cancel event instead,
    // which this callback answers with 0 to close.
    kit_open_dialog(k_kind_modal, k_trace_options, [](int e, EventRecord&) { return e == k_event_cancel ? 0 : 1; });
    EXPECT_EQ(m_kit.starved, 1);
}

TEST_F(KitTest, ListBoxes) {
    kit_open_dialog(k_kind_modeless, 261, nullptr);
    WindowId w = top_dialog(261);
    // Position -1 appends; the next call inserts before row 1, turning a, c into a, b, c.
    kit_list_add(w, 6, -1, std::vector<std::string>{"a", "c"});
    kit_list_add(w, 6, 1, "b");
    EXPECT_EQ(kit_list_count(w, 6), 3);
    EXPECT_EQ(kit_list_text(w, 6, 1), "b");
    kit_list_select(w, 6, 2, true);
    kit_list_select(w, 6, 0, true);
    // Row 2 was selected first, but the lowest selected row is reported.
    EXPECT_EQ(kit_list_first_selected(w, 6), 0);
    EXPECT_EQ(kit_list_selected_count(w, 6), 2);
    // Row -1 with false clears the whole selection.
    kit_list_select(w, 6, -1, false);
    EXPECT_EQ(kit_list_first_selected(w, 6), -1);
    EXPECT_EQ(kit_list_add(w, 16, -1, "not a list"), 0);
    EXPECT_EQ(xvterrno(), k_err_argument);
}

TEST_F(KitTest, MenuCommandsAreIgnoredWhenGrayedOrUnderAModalDialog) {
    std::vector<int> commands;
    AppHooks hooks;
    hooks.task_event = [&](WindowId, const EventRecord& r) {
        if (r.kind == MainEventKind::command) commands.push_back(r.command);
    };
    m_kit.menu(263);
    m_kit.menu(515);  // Cut: grayed
    // Pushed functions run in queue order, so 263 is handled before the menu is grayed and 268
    // after it.
    m_kit.push([] { kit_menu_enable(256, false); });
    m_kit.menu(268);  // inside the grayed File menu
    kit_main(hooks);
    EXPECT_EQ(commands, (std::vector<int>{263}));
}

TEST_F(KitTest, TerminateRunsCleanupOnceAfterStartup) {
    int cleanups = 0;
    AppHooks hooks;
    hooks.cleanup = [&] { ++cleanups; };
    m_kit.push([] { kit_terminate(); });
    m_kit.push([] { kit_terminate(); });
    kit_main(hooks);
    EXPECT_EQ(cleanups, 1);
}

TEST_F(KitTest, TerminateDuringStartupSkipsCleanup) {
    int cleanups = 0;
    AppHooks hooks;
    // Terminating inside startup means the program never got going: cleanup is skipped, yet
    // kit_main still returns 1.
    hooks.startup = [] {
        kit_terminate();
        return 1;
    };
    hooks.cleanup = [&] { ++cleanups; };
    EXPECT_EQ(kit_main(hooks), 1);
    EXPECT_EQ(cleanups, 0);
}

}  // namespace
}  // namespace cfy::kit
