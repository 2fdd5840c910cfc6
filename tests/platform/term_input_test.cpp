/*
 * Feeds keys and mouse events to the terminal interface and checks which events reach the dialogs
 * and the main window. A test first queues its input and its checks, then calls run(), whose
 * startup step opens the dialogs before the queue is worked through in order inside kit_main.
 * Callbacks and hooks append what they receive to one list, which is compared as a whole at the
 * end, so an extra or missing event fails as well as a wrong one.
 */
#include "platform/kit/term_input.h"

#include <gtest/gtest.h>

#include "platform/kit/boxes.h"
#include "platform/kit/headless.h"
#include "platform/kit/term_layout.h"
#include "platform/kit/term_ui.h"

namespace cfy::kit::term {
namespace {

// One received event in a form that can be compared. Fields that do not apply keep their defaults,
// so an expected value names only what matters to it.
struct Seen {
    int resource = 0;  // 0: the main window
    int event = 0;     // main window: the command, or 9004 for a character
    int key = 0;
    bool shift = false;
    bool control = false;
    ControlAction action = ControlAction::clicked;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.resource << ", " << s.event << ", key " << s.key << (s.shift ? " shift" : "")
              << (s.control ? " ctrl" : "") << ", action " << static_cast<int>(s.action) << "}";
}

// The action stays at its default, clicked; changes in lists and edit fields are written out as a
// full Seen.
Seen click(int resource, int event) { return Seen{resource, event}; }
Seen typed(int resource, int key, bool shift = false, bool control = false) {
    return Seen{resource, k_event_char, key, shift, control};
}
Seen command(int cmd) { return Seen{0, cmd}; }

KeyEvent key(Key k) { return KeyEvent::of(k); }
KeyEvent ch(char32_t c) { return KeyEvent::character(c); }
KeyEvent alt(char32_t c) { return KeyEvent::alt_letter(c); }

// Runs the kit's main loop over queued keys and clicks fed to the terminal interface, and
// records what the dialogs and the main window receive.
class TermInputTest : public ::testing::Test {
protected:
    // Only queues the key; nothing happens until run(). The key is copied into the step, since the
    // argument is gone by then.
    void press(KeyEvent k) {
        hb.push([this, k] { ui.key(k); });
    }
    void press(std::initializer_list<KeyEvent> keys) {
        // Each key is a step of its own, so the kit handles one before the next arrives.
        for (const KeyEvent& k : keys) press(k);
    }
    void click_at(int col, int row, MouseKind kind = MouseKind::click) {
        hb.push([this, col, row, kind] { ui.mouse(MouseEvent{col, row, kind}); });
    }
    // Checks share the queue with the input, so a check sees the state after the keys queued
    // before it. Locals that it captures by reference must live until run() returns.
    void then(std::function<void()> f) { hb.push(std::move(f)); }

    DialogCallback recorder(int resource) {
        return [this, resource](int event, EventRecord& r) {
            // Opening and closing are accepted but not recorded, so the expected lists hold only
            // what the input caused.
            if (event == k_event_init || event == k_event_close) return 1;
            Seen s{resource, event};
            if (event == k_event_char) {
                s.key = r.key;
                s.shift = r.shift;
                s.control = r.control;
            }
            // The action is recorded only for events from controls; a character keeps the default.
            if (event != k_event_char && event < 1000) s.action = r.action;
            seen.push_back(s);
            // Answering 0 to a cancel lets the dialog close, while the 1 for everything else keeps
            // it open for the next key.
            return event == k_event_cancel ? 0 : 1;
        };
    }
    WindowId open(int resource, int kind = k_kind_modeless) {
        kit_open_dialog(kind, resource, recorder(resource));
        return kit_find_dialog(resource);
    }
    void run(std::function<void()> startup = [] {}) {
        AppHooks hooks;
        // The wrapper supplies the return value, so a test's startup can return void. ASSERT_EQ
        // needs that, as it leaves its function with a plain return.
        hooks.startup = [&] {
            startup();
            return 1;
        };
        // What reaches the main window is recorded under resource 0, in the same list as the
        // dialogs' events, so the order between them is checked too.
        hooks.task_event = [this](WindowId, const EventRecord& r) {
            if (r.kind == MainEventKind::command) seen.push_back(command(r.command));
            if (r.kind == MainEventKind::character) seen.push_back(typed(0, r.key, r.shift, r.control));
        };
        kit_main(hooks);
        EXPECT_EQ(hb.starved, 0);
    }
    // effective_focus gives an index into the controls, which is turned into the template's id.
    // The result is 0 when the dialog is not open or nothing has the focus.
    [[nodiscard]] int focus_id(int resource) const {
        Dialog* d = find_window(kit_find_dialog(resource));
        const int f = d ? effective_focus(*d) : -1;
        return f < 0 ? 0 : d->controls[static_cast<std::size_t>(f)].tmpl.id;
    }
    // Works out a control's cells from its template, so that clicks follow the layout. The 80 x 25
    // must match the size given to ui below.
    [[nodiscard]] CellRect rect(int resource, int id) const {
        Dialog* d = find_window(kit_find_dialog(resource));
        if (!d) return CellRect{};
        return control_rect(dialog_client(dialog_frame(d->tmpl, 80, 25)), d->find(id)->tmpl);
    }

    HeadlessBackend hb;
    TerminalUi ui{80, 25};
    std::vector<Seen> seen;
};

TEST(TermKeys, KeysBecomeTheKitsCharacterEvents) {
    struct Case {
        KeyEvent key;
        bool has;
        int code;
        bool shift;
        bool control;
    };
    // Function keys map to 330 plus their number, so F1 is 331 and F12 is 342. An accented letter
    // up to one byte keeps its code (E9), while the euro sign gives no event. Alt letters work in
    // either case.
    const Case cases[] = {
        {ch(U'a'), true, 'a', false, false},
        {ch(U'é'), true, 0xE9, false, false},
        {ch(U'€'), false, 0, false, false},
        {KeyEvent::control(20), true, 20, true, true},  // Ctrl+T counts as Ctrl+Shift+T
        {KeyEvent::control(1), true, 1, true, true},
        {KeyEvent::function_key(1), true, 331, false, false},
        {KeyEvent::function_key(12), true, 342, false, false},
        {KeyEvent::function_key(4, true), false, 0, false, false},
        {alt(U'A'), true, k_key_accept, false, false},
        {alt(U'x'), true, k_key_cancel, false, false},
        {alt(U'q'), false, 0, false, false},
        {key(Key::enter), true, 13, false, false},
        {key(Key::escape), true, 27, false, false},
        {key(Key::backtab), true, 9, true, false},
        {key(Key::up), false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.key.key) << " " << static_cast<int>(c.key.ch));
        EventRecord r;
        ASSERT_EQ(kit_key(c.key, r), c.has);
        // Without an event the record holds nothing to compare.
        if (!c.has) continue;
        EXPECT_EQ(r.key, c.code);
        EXPECT_EQ(r.shift, c.shift);
        EXPECT_EQ(r.control, c.control);
    }
}

TEST_F(TermInputTest, TabMovesThroughTheControlsThatTakeTheFocus) {
    std::vector<int> order;
    auto note = [&] { order.push_back(focus_id(262)); };
    then(note);
    for (int i = 0; i < 8; ++i) {
        press(key(Key::tab));
        then(note);
    }
    press(key(Key::backtab));
    then(note);
    run([&] { kit_enable_control(open(262), 8, false); });
    // The Remote list is disabled in the template, Dial here; statics never take it.
    EXPECT_EQ(order, (std::vector<int>{5, 6, 7, 9, 10, 1, 2, 5, 6, 5}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(TermInputTest, EnterPressesTheFocusedButtonElseTheDefault) {
    press(key(Key::enter));                       // on the Via list: button 1
    // Shift+Tab from the first list wraps to Cancel. The first Enter left the dialog open, because
    // the recorder answers 1 to button 1.
    press({key(Key::backtab), key(Key::enter)});  // on Cancel
    run([&] { open(262); });
    EXPECT_EQ(seen, (std::vector<Seen>{click(262, 1), click(262, 2)}));
}

TEST_F(TermInputTest, EnterPrefersADefaultPushButton) {
    press({key(Key::tab), key(Key::tab), key(Key::enter)});  // focus on the list, defbutton 1 is pressed
    run([&] { open(263); });
    EXPECT_EQ(seen, (std::vector<Seen>{click(263, 1)}));
}

TEST_F(TermInputTest, EnterWithNothingToPressBeeps) {
    // A hand-made template with a check box as its only control gives Enter no button to press,
    // which accounts for the single beep. Space still clicks the box.
    resources::DialogTemplate t;
    t.number = 9999;
    t.width = 80;
    t.height = 24;
    resources::ControlTemplate c;
    c.kind = resources::ControlKind::check;
    c.id = 4;
    c.width = 40;
    c.height = 12;
    c.text = "Only";
    t.controls.push_back(c);
    press({key(Key::enter), ch(U' ')});
    run([&] { open_dialog_from(k_kind_modeless, t, recorder(9999)); });
    EXPECT_EQ(hb.beeps, 1);
    EXPECT_EQ(seen, (std::vector<Seen>{click(9999, 4)}));
}

TEST_F(TermInputTest, SpaceClicksAndEscapeCancels) {
    // Down moves from the check box (4) to OK (1), so the second Space clicks another control than
    // the first.
    press({ch(U' '), key(Key::down), ch(U' '), key(Key::escape), key(Key::tab)});
    run([&] { open(286); });
    // The dialog has closed: the Tab after it reaches the main window.
    EXPECT_EQ(seen, (std::vector<Seen>{click(286, 4), click(286, 1), click(286, 2), typed(0, 9)}));
}

TEST_F(TermInputTest, OtherKeysReachTheDialogAsCharacters) {
    press({ch(U'q'), KeyEvent::control(20), KeyEvent::function_key(5)});
    run([&] { open(286); });
    EXPECT_EQ(seen, (std::vector<Seen>{typed(286, 'q'), typed(286, 20, true, true), typed(286, 335)}));
}

TEST_F(TermInputTest, AltLetterPressesTheMarkedControl) {
    press(alt(U'D'));  // "Use &Default file names"
    // A check box pressed by its letter takes the focus, unlike the push buttons in the next test.
    then([&] { EXPECT_EQ(focus_id(271), 5); });
    press(alt(U'r'));  // "&Resolve Conflicts": disabled, and no menu title has R
    run([&] {
        const WindowId w = open(271);
        kit_enable_control(w, 8, false);
    });
    EXPECT_EQ(seen, (std::vector<Seen>{click(271, 5)}));
    EXPECT_EQ(hb.beeps, 1);
}

TEST_F(TermInputTest, AButtonPressedByItsLetterLeavesTheFocusWhereItWas) {
    // Had Alt+D moved the focus to Direction (10), Enter would press it again; the recorded 1
    // shows that the focus stayed on the list.
    press({alt(U'd'), key(Key::enter)});  // Direction, then Enter: OK, not Direction again
    then([&] { EXPECT_EQ(focus_id(263), 5); });
    press({alt(U'c'), ch(U' ')});  // Space still selects in the list
    run([&] {
        const WindowId w = open(263);
        ASSERT_EQ(kit_list_add(w, 5, -1, std::vector<std::string>{"Binary", "Text"}), 1);
        kit_set_focus(w, 5);
    });
    EXPECT_EQ(seen, (std::vector<Seen>{click(263, 10), click(263, 1), click(263, 9),
                                       Seen{263, 5, 0, false, false, ControlAction::selection_changed}}));
}

TEST_F(TermInputTest, AltLetterOpensAMenuWhenNoControlHasIt) {
    press(alt(U'f'));
    then([&] { EXPECT_EQ(ui.menu().title, 0); });
    // Escape closes the menu. Alt+A matches no control and arrives as the accept key, but Alt+X is
    // the mark of button 7, which goes before its meaning as the cancel key.
    press({key(Key::escape), alt(U'a'), alt(U'x')});
    run([&] { open(261); });
    EXPECT_EQ(seen, (std::vector<Seen>{typed(261, k_key_accept), click(261, 7)}));
}

TEST_F(TermInputTest, MenuKeysChooseCommands) {
    press({KeyEvent::function_key(10), key(Key::down), key(Key::down), key(Key::enter)});  // File > Exit
    // The help item is title 4, to the left of File by wrapping. One more Left reaches Options,
    // title 3, where Enter takes the first choice.
    press({KeyEvent::function_key(10), key(Key::left)});  // wraps to the help item at the right
    then([&] { EXPECT_EQ(ui.menu().title, 4); });
    press({key(Key::left), key(Key::enter)});  // Options > Display...
    // With a menu open, a plain letter chooses the item that it marks.
    press({alt(U'o'), ch(U'O')});              // Options > Fast Open...
    press({alt(U'f'), ch(U'd')});              // File > Set Defaults
    run();
    EXPECT_EQ(seen, (std::vector<Seen>{command(268), command(1025), command(1029), command(263)}));
    EXPECT_FALSE(ui.menu().open);
}

TEST_F(TermInputTest, GrayedItemsAndMenusAreNotChosen) {
    // Enter and the letter each beep on a grayed item and leave the menu open, so the Escape goes
    // to the menu. The third beep comes from the grayed title.
    press({alt(U'e'), key(Key::enter), ch(U'a'), key(Key::escape)});  // Edit: all grayed
    press(alt(U't'));                                                 // Translators: grayed here
    then([&] { EXPECT_FALSE(ui.menu().open); });
    // This Escape is recorded as a character of the main window, which shows that no menu was
    // there to take it.
    press({key(Key::escape)});
    run([] { kit_menu_enable(768, false); });
    EXPECT_EQ(hb.beeps, 3);
    EXPECT_EQ(seen, (std::vector<Seen>{typed(0, 27)}));
}

TEST_F(TermInputTest, ModalDialogKeepsTheMenuAwayAndAltF4Cancels) {
    // Both ways to the menu beep while the modal dialog is open, which makes the two beeps counted
    // at the end.
    press({KeyEvent::function_key(10), alt(U'f')});
    then([&] { EXPECT_FALSE(ui.menu().open); });
    press(KeyEvent::function_key(4, true));
    press(KeyEvent::function_key(4, true));  // after the dialog: the Exit accelerator
    run([&] { open(286, k_kind_modal); });
    EXPECT_EQ(seen, (std::vector<Seen>{click(286, 2), command(268)}));
    EXPECT_EQ(hb.beeps, 2);
}

TEST_F(TermInputTest, F1OpensTheHelpTopicsOverEveryDialog) {
    const int kinds[] = {0, k_kind_modeless, k_kind_modal};  // 0: no dialog
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        // The fixture is built once for the whole test, so each pass has to clear the kit's state
        // and the recorded events itself.
        reset();
        seen.clear();
        press({KeyEvent::function_key(10), KeyEvent::function_key(1)});  // also over an open menu
        then([&] {
            EXPECT_NE(kit_find_dialog(k_help_dialog), 0);
            EXPECT_FALSE(ui.menu().open);
        });
        press(KeyEvent::function_key(1));  // once is enough: no second help
        then([&] {
            EXPECT_EQ(std::count_if(dialog_stack().begin(), dialog_stack().end(),
                                    [](const Dialog* d) { return d->resource == k_help_dialog; }),
                      1);
        });
        press(key(Key::escape));  // closes the help only
        then([&] {
            EXPECT_EQ(kit_find_dialog(k_help_dialog), 0);
            if (kind != 0) {
                EXPECT_NE(kit_find_dialog(286), 0);
            }
        });
        // Pressed only when there is a dialog under the help; without one the Escape would be
        // recorded as a character of the main window.
        if (kind != 0) press(key(Key::escape));
        run([&] {
            if (kind != 0) open(286, kind);
        });
        // The keys that open and close the help leave no record, so only the cancel of dialog 286
        // is expected.
        EXPECT_EQ(seen, (kind == 0 ? std::vector<Seen>{} : std::vector<Seen>{click(286, 2)}));
    }
}

TEST_F(TermInputTest, HelpDuringAWaitDoesNotHoldTheWaitUp) {
    // A long operation lets input in through kit_process_events; help opened there must
    // let it go on at once.
    then([&] {
        kit_process_events();
        EXPECT_NE(kit_find_dialog(k_help_dialog), 0);
        EXPECT_EQ(modal_depth(), 0);
    });
    press(KeyEvent::function_key(1));
    // Keeps the Escape for later: if the inner kit_process_events took it as well, the help would
    // be closed before the checks.
    hb.hold();
    press(key(Key::escape));
    run();
    EXPECT_EQ(kit_find_dialog(k_help_dialog), 0);
}

TEST_F(TermInputTest, WithNoDialogKeysGoToTheMainWindow) {
    press({ch(U'a'), KeyEvent::control(20), KeyEvent::function_key(2), key(Key::escape), key(Key::up)});
    run();
    // Five keys give four events, as Up has no character code.
    EXPECT_EQ(seen, (std::vector<Seen>{typed(0, 'a'), typed(0, 20, true, true), typed(0, 332), typed(0, 27)}));
}

TEST_F(TermInputTest, ListKeysMoveTheCaretAndSpaceSelects) {
    // The caret starts on the selected row 0, so two Downs bring it to row 2. Space adds that row
    // and leaves row 0 selected.
    press({key(Key::down), key(Key::down), ch(U' ')});
    then([&] {
        const WindowId w = kit_find_dialog(262);
        EXPECT_TRUE(kit_list_is_selected(w, 5, 0));  // several rows may be selected
        EXPECT_TRUE(kit_list_is_selected(w, 5, 2));
    });
    // Up on the first row stays in the list; only Right leaves it, for control 6.
    press({key(Key::end), ch(U' '), key(Key::home), key(Key::up), key(Key::right)});
    then([&] { EXPECT_EQ(focus_id(262), 6); });
    run([&] {
        const WindowId w = open(262);
        ASSERT_EQ(kit_list_add(w, 5, -1, std::vector<std::string>{"a", "b", "c", "d"}), 1);
        kit_list_select(w, 5, 0, true);
    });
    const Seen changed{262, 5, 0, false, false, ControlAction::selection_changed};
    // Two changes for two Spaces: moving the caret reports nothing.
    EXPECT_EQ(seen, (std::vector<Seen>{changed, changed}));
}

TEST_F(TermInputTest, LongListScrollsWithTheCaret) {
    press(key(Key::end));
    then([&] {
        ControlState* list = find_window(kit_find_dialog(264))->find(5);
        EXPECT_EQ(list->caret_row, 29);
        // The last of 30 rows sits at the bottom of 14 lines, so the top is 16. Page Up then takes
        // the caret to 29 - 14 = 15, and as that is above the top row, the top follows to 15.
        EXPECT_EQ(list->top_row, 16);
    });
    press(key(Key::page_up));
    then([&] {
        ControlState* list = find_window(kit_find_dialog(264))->find(5);
        EXPECT_EQ(list->caret_row, 15);
        EXPECT_EQ(list->top_row, 15);
    });
    run([&] {
        const WindowId w = open(264);
        std::vector<std::string> rows;
        for (int i = 0; i < 30; ++i) rows.push_back("f" + std::to_string(i));
        ASSERT_EQ(kit_list_add(w, 5, -1, rows), 1);
    });
}

TEST_F(TermInputTest, EditKeysChangeTheTextAndReportEachChange) {
    std::vector<std::string> texts;
    auto note = [&] { texts.push_back(kit_get_control_text(kit_find_dialog(262), 9)); };
    // Left puts the cursor between 1 and 2, which gives "1é2". The Backspace below removes both
    // bytes of the é at once.
    press({ch(U'1'), ch(U'2'), key(Key::left), ch(U'é')});
    then(note);
    press({key(Key::backspace), key(Key::home), key(Key::del), key(Key::end), key(Key::backspace)});
    then(note);
    press({key(Key::home), key(Key::backspace), key(Key::right), key(Key::backspace)});  // over a stray byte
    then(note);
    run([&] {
        const WindowId w = open(262);
        kit_set_focus(w, 9);
        kit_set_control_text(w, 9, "");
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"1\xC3\xA9"
                                               "2",
                                               "", ""}));
    // Three insertions and three deletions. Cursor keys, deletions in an empty field and
    // kit_set_control_text report no change.
    ASSERT_EQ(seen.size(), 6u);
    for (const Seen& s : seen) EXPECT_EQ(s, (Seen{262, 9, 0, false, false, ControlAction::text_changed}));
}

TEST_F(TermInputTest, SelectedEditTextIsReplacedOrLeftByTheFirstKey) {
    struct Case {
        std::vector<KeyEvent> keys;
        std::string text;
    };
    // The first character or deletion acts on the whole selection, and a cursor key drops it: Home
    // and Left go to its start, End and Right to its end. So Left then Delete removes the N, and
    // Right then Backspace the last T.
    const Case cases[] = {
        {{ch(U'X')}, "X"},
        {{ch(U'X'), ch(U'Y')}, "XY"},
        {{key(Key::backspace)}, ""},
        {{key(Key::del), ch(U'Z')}, "Z"},
        {{key(Key::home), ch(U'X')}, "XNOTES.TXT"},
        {{key(Key::left), key(Key::del)}, "OTES.TXT"},
        {{key(Key::end), ch(U'X')}, "NOTES.TXTX"},
        {{key(Key::right), key(Key::backspace)}, "NOTES.TX"},
        {{key(Key::tab), key(Key::backtab), ch(U'X')}, "X"},  // still selected on coming back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        reset();
        std::string text;
        // The same fixture serves all cases, so keys are queued anew after each reset.
        for (const KeyEvent& k : c.keys) press(k);
        then([&] { text = kit_get_control_text(kit_find_dialog(262), 9); });
        run([&] {
            const WindowId w = open(262);
            kit_set_control_text(w, 9, "NOTES.TXT");
            kit_set_focus(w, 9);
            kit_select_edit_text(w, 9);
        });
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(TermInputTest, AnEditFieldReachedByTheKeyboardOrOpenedInHasItsValueSelected) {
    struct Case {
        const char* what;
        int resource;
        int edit;
        std::vector<KeyEvent> keys;
        std::string text;
    };
    // Typing replaces the old value only if it was selected. The password starts as one space, so
    // a result of "sv" without that space shows that it was.
    const Case cases[] = {
        {"Tab into the password", 262, 10, {key(Key::tab), ch(U's'), ch(U'v')}, "sv"},
        {"Shift+Tab back to the phone", 262, 9, {key(Key::tab), key(Key::backtab), ch(U'7')}, "7"},
        {"the field the dialog opens in", 275, 6, {ch(U'N')}, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const KeyEvent& k : c.keys) press(k);
        std::string text;
        then([&] { text = kit_get_control_text(kit_find_dialog(c.resource), c.edit); });
        run([&] {
            // The values are set during the init event, so they are in place before the first key.
            // This takes a callback of its own, since the recorder skips that event.
            kit_open_dialog(k_kind_modeless, c.resource, [&](int event, EventRecord& r) {
                if (event != k_event_init) return 1;
                kit_set_control_text(r.window, 9, "555");  // 262: the phone
                kit_set_control_text(r.window, 10, " ");   // 262: the password
                kit_set_control_text(r.window, 6, "NOTES.TXT");
                // Dialog 262 would otherwise start on its list (5). Dialog 275 is left to choose
                // its own first field, which is what the third case is about.
                if (c.resource == 262) kit_set_focus(r.window, 9);
                return 1;
            });
        });
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(TermInputTest, ClickingASelectedEditTextPlacesTheCursorThere) {
    then([&] {
        const CellRect r = rect(262, 9);
        // Two cells in means after the second character, so the x goes between the second and
        // third 5. Had the selection survived the click, the x would have replaced the text.
        ui.mouse(MouseEvent{r.col + 2, r.row});
        ui.key(ch(U'x'));
        EXPECT_EQ(kit_get_control_text(kit_find_dialog(262), 9), "55x5");
    });
    run([&] {
        const WindowId w = open(262);
        kit_set_control_text(w, 9, "555");
        kit_select_edit_text(w, 9);
    });
}

TEST_F(TermInputTest, EditKeepsBytesThatAreNotUtf8) {
    // Left stops before the s, and Backspace removes the stray byte 8E as one character without
    // touching its neighbours.
    press({key(Key::end), key(Key::left), key(Key::backspace)});
    then([] { EXPECT_EQ(kit_get_control_text(kit_find_dialog(262), 9), "Cafs"); });
    run([&] {
        const WindowId w = open(262);
        kit_set_control_text(w, 9,
                             "Caf\x8E"
                             "s");
        kit_set_focus(w, 9);
    });
}

TEST_F(TermInputTest, EditRefusesMoreThan255Bytes) {
    press({ch(U'x'), ch(U'y')});
    // The x fills the field to 255 bytes and the y is refused with a beep. It also shows that
    // kit_set_focus alone selects nothing, as otherwise the x would replace the text.
    then([] { EXPECT_EQ(kit_get_control_text(kit_find_dialog(262), 9), std::string(254, 'a') + "x"); });
    run([&] {
        const WindowId w = open(262);
        kit_set_control_text(w, 9, std::string(254, 'a'));
        kit_set_focus(w, 9);
    });
    EXPECT_EQ(hb.beeps, 1);
}

TEST_F(TermInputTest, MouseClicksPressSelectAndScroll) {
    then([&] {
        const CellRect ok = rect(262, 1);
        ui.mouse(MouseEvent{ok.col + 2, ok.row});
        const CellRect via = rect(262, 5);
        ui.mouse(MouseEvent{via.col, via.row + 1});
        // Row + 3 is item 3 only while the list is not scrolled, so the clicks come before the
        // wheel.
        ui.mouse(MouseEvent{via.col, via.row + 3, MouseKind::double_click});
        ui.mouse(MouseEvent{via.col, via.row + 3, MouseKind::wheel_down});
        const CellRect phone = rect(262, 9);
        ui.mouse(MouseEvent{phone.col + 1, phone.row});
        ui.key(ch(U'x'));
        ui.mouse(MouseEvent{0, 24});  // outside the dialog: nothing
        const WindowId w = kit_find_dialog(262);
        EXPECT_TRUE(kit_list_is_selected(w, 5, 1));
        EXPECT_TRUE(kit_list_is_selected(w, 5, 3));
        EXPECT_EQ(find_window(w)->find(5)->top_row, 3);
        EXPECT_EQ(kit_get_control_text(w, 9), "1x2");
    });
    run([&] {
        const WindowId w = open(262);
        ASSERT_EQ(kit_list_add(w, 5, -1, std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}), 1);
        kit_set_control_text(w, 9, "12");
    });
    // The double click reports once, as double_clicked, though it also selects its row. The wheel
    // and the click outside report nothing.
    EXPECT_EQ(seen, (std::vector<Seen>{click(262, 1), Seen{262, 5, 0, false, false, ControlAction::selection_changed},
                                       Seen{262, 5, 0, false, false, ControlAction::double_clicked},
                                       Seen{262, 9, 0, false, false, ControlAction::text_changed}}));
    EXPECT_EQ(hb.beeps, 0);
}

TEST_F(TermInputTest, MouseOpensMenusAndChoosesItems) {
    click_at(30, 0);  // Options
    then([&] { EXPECT_EQ(ui.menu().title, 3); });
    // Row 5 is item 3, because items start on row 2 below the menu's top edge.
    click_at(31, 5);  // its Fast Open...
    click_at(72, 0);  // F1=Help, a command of the bar itself
    press(key(Key::escape));
    click_at(3, 0);
    // The click elsewhere only closes the File menu, so the list below holds just the one command.
    click_at(60, 20);  // elsewhere: closes
    run();
    EXPECT_EQ(seen, (std::vector<Seen>{command(1029)}));
    EXPECT_FALSE(ui.menu().open);
}

TEST_F(TermInputTest, ClickOutsideAModalDialogBeeps) {
    click_at(0, 24);
    // The menu bar counts as outside the dialog, so this click beeps like the one before it.
    click_at(3, 0);
    press(key(Key::escape));
    run([&] { open(286, k_kind_modal); });
    EXPECT_EQ(hb.beeps, 2);
    EXPECT_EQ(seen, (std::vector<Seen>{click(286, 2)}));
}

TEST_F(TermInputTest, OnlyTheTopDialogTakesInputAndNotWhileDisabled) {
    // The recorder answers 1 to characters, so the cancel key is recorded but leaves the dialog
    // open for the steps that follow.
    press(alt(U'x'));  // no mark of Trace Options: its cancel key, not the Exit button below
    then([&] { kit_enable_window(kit_find_dialog(286), false); });
    press({ch(U' '), key(Key::escape)});
    then([&] {
        const CellRect b = rect(286, 1);
        // The click has to come before the window is enabled again in the same step. It passes
        // without a beep, so the two counted below belong to the two keys.
        ui.mouse(MouseEvent{b.col + 1, b.row});
        kit_enable_window(kit_find_dialog(286), true);
    });
    press(key(Key::escape));
    run([&] {
        open(261);
        open(286);
    });
    EXPECT_EQ(seen, (std::vector<Seen>{typed(286, k_key_cancel), click(286, 2)}));
    EXPECT_EQ(hb.beeps, 2);
}

}  // namespace
}  // namespace cfy::kit::term
