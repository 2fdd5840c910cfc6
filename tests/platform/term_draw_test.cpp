/*
 * Draws dialogs, menus and texts into a grid of character cells and compares the cells, styles and
 * cursor with what is expected. Most tests change the kit's state through its kit_ calls and then
 * ask the TerminalUi to render that state at 80 x 25; a few draw straight into a CellGrid of their
 * own. Positions come either as fixed cells or from dialog_frame, dialog_client and control_rect,
 * which lead from a template to the cells of one control.
 */
#include "platform/kit/term_draw.h"

#include <gtest/gtest.h>

#include "platform/kit/headless.h"
#include "platform/kit/term_layout.h"
#include "platform/kit/term_ui.h"
#include "platform/kit/terminal_backend.h"

namespace cfy::kit::term {
namespace {

// `width` cells of a row from `col` on, as UTF-8.
std::string cells(const CellGrid& g, int row, int col, int width) {
    // The arguments here are row first, while CellGrid::at takes the column first. Going cell by
    // cell keeps the width right, since a frame character is one cell but three bytes of UTF-8.
    std::string out;
    for (int c = col; c < col + width; ++c) out += utf8(g.at(c, row).ch);
    return out;
}

// The callback answers 1 to every event, so these dialogs need no program behind them.
WindowId open(int resource) {
    EXPECT_EQ(kit_open_dialog(k_kind_modeless, resource, [](int, EventRecord&) { return 1; }), 1);
    return kit_find_dialog(resource);
}

class TermDrawTest : public ::testing::Test {
protected:
    const CellGrid& render() { return ui.render(); }
    // Members are built in this order and destroyed in reverse, so the backend exists for the
    // whole life of the interface.
    HeadlessBackend hb;
    TerminalUi ui{80, 25};
};

// The numbers fit 4 units to a column and 8 to a row: 60 / 4 gives column 15, and 40 / 8 plus the
// menu bar's row gives row 6. The client of 30 x 6 cells grows by the frame to 32 x 8.
TEST_F(TermDrawTest, DialogIsPlacedByItsTemplateWithFrameAndCaption) {
    const WindowId w = open(286);  // at 60,40, 120 x 48 units
    kit_set_check(w, 4, true);
    const CellGrid& g = render();
    const std::vector<std::string> expected = {
        "┌─────── Trace Options ────────┐", "│                              │", "│    [X] Trace ON              │",
        "│                              │", "│   <   OK   >    [ Cancel ]   │", "│                              │",
        "│                              │", "└──────────────────────────────┘",
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cells(g, 6 + i, 15, 32), expected[static_cast<std::size_t>(i)]) << i;
    // Column 14 is the cell just left of the frame and keeps the main window's style.
    EXPECT_EQ(g.at(14, 6).style, Style::main);
    // The check box is the first control that takes the focus: the cursor is on its mark.
    EXPECT_EQ(g.cursor_row(), 8);
    // The mark is the seventh cell of its line, so 15 + 6 = 21. Column 24 is the first letter of
    // the label, which shares the focus style.
    EXPECT_EQ(g.cursor_col(), 21);
    EXPECT_EQ(g.at(24, 8).style, Style::focus);
}

TEST_F(TermDrawTest, MenuBarShowsTitlesMarksAndTheHelpAtTheRight) {
    kit_menu_enable(768, false);
    const CellGrid& g = render();
    EXPECT_EQ(g.line(0), "  File  Edit  Translators  Options                                     F1=Help  ");
    EXPECT_TRUE(g.at(2, 0).underline);  // F of File
    EXPECT_FALSE(g.at(3, 0).underline);
    // Translators starts at column 14, so column 16 lies inside the title that was disabled above.
    EXPECT_EQ(g.at(16, 0).style, Style::menu_grayed);  // Translators
    EXPECT_EQ(g.at(2, 0).style, Style::menu_bar);
}

TEST_F(TermDrawTest, DropDownShowsChecksAcceleratorsAndGrayedItems) {
    CellGrid g;
    g.resize(80, 25);
    // Title 0 is open with item 4 chosen. The top edge takes row 1 and items start on row 2,
    // separators counted, so item 4 is on row 6.
    draw_screen(g, MenuView{true, 0, 4});
    EXPECT_EQ(cells(g, 1, 1, 25), "┌───────────────────────┐");
    EXPECT_EQ(cells(g, 2, 1, 25), "│   Set Defaults        │");
    EXPECT_EQ(cells(g, 3, 1, 25), "├───────────────────────┤");
    EXPECT_EQ(cells(g, 6, 1, 25), "│   Exit         Alt+F4 │");
    EXPECT_EQ(g.at(5, 6).style, Style::menu_hot);
    EXPECT_EQ(g.at(2, 0).style, Style::menu_hot);
    // An open menu hides the cursor.
    EXPECT_FALSE(g.cursor_shown());

    draw_screen(g, MenuView{true, 3, -1});
    EXPECT_NE(g.line(7).find("√ Remote Mac Files"), std::string::npos);
    draw_screen(g, MenuView{true, 1, -1});
    EXPECT_EQ(g.at(10, 2).style, Style::menu_grayed);  // Undo
}

TEST_F(TermDrawTest, ControlsShowTheirState) {
    const WindowId w = open(262);  // frame at column 4, row 3; client from column 5, row 4
    ASSERT_EQ(kit_list_add(w, 5, -1, std::vector<std::string>{"Direct (Cable)", "Phone (Modem)"}), 1);
    kit_list_select(w, 5, 1, true);
    ASSERT_EQ(kit_list_add(w, 4, -1, "Macintosh"), 1);
    kit_enable_control(w, 4, false);
    kit_set_control_text(w, 9, "555-1234");
    // The literal is split because a hex escape takes all hex digits that follow, and the c of
    // "cret" is one. The text is 7 bytes but 6 characters, so six stars are expected below.
    kit_set_control_text(w, 10,
                         "s\xC3\xA9"
                         "cret");
    const CellGrid& g = render();
    EXPECT_EQ(cells(g, 5, 20, 14), "Direct (Cable)");
    EXPECT_EQ(g.at(20, 5).style, Style::list);
    EXPECT_EQ(g.at(20, 6).style, Style::list_caret_selected);  // focused list: the caret starts on the choice
    EXPECT_EQ(g.at(6, 5).style, Style::disabled);              // the Remote list
    // The field is 12 cells wide, and the 4 cells after the 8 characters are filled with
    // underscores.
    EXPECT_EQ(cells(g, 13, 14, 12), "555-1234____");
    EXPECT_EQ(cells(g, 15, 17, 12), "******______");  // one '*' per character
    EXPECT_EQ(cells(g, 17, 23, 10), "<   OK   >");    // button 1 is what Enter presses
    EXPECT_EQ(cells(g, 17, 40, 10), "[ Cancel ]");
    EXPECT_TRUE(g.at(28, 17).underline);  // K of O&K
}

TEST_F(TermDrawTest, LongListScrollsWithABar) {
    const WindowId w = open(264);  // list 5: 14 rows high
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i) rows.push_back("file" + std::to_string(i));
    ASSERT_EQ(kit_list_add(w, 5, -1, rows), 1);
    Dialog* d = find_window(w);
    const CellRect client = dialog_client(dialog_frame(d->tmpl, 80, 25));
    const CellRect r = control_rect(client, d->find(5)->tmpl);
    ASSERT_EQ(r.height, 14);
    // Setting top_row directly tests drawing without the scrolling keys. With 30 rows in 14 lines
    // the last possible top is 30 - 14 = 16, so the lines run from file16 to file29.
    d->find(5)->top_row = 16;
    const CellGrid& g = render();
    EXPECT_EQ(cells(g, r.row, r.col, 6), "file16");
    EXPECT_EQ(cells(g, r.bottom() - 1, r.col, 6), "file29");
    EXPECT_EQ(utf8(g.at(r.right() - 1, r.row).ch), "▲");
    EXPECT_EQ(utf8(g.at(r.right() - 1, r.bottom() - 1).ch), "▼");
    EXPECT_EQ(utf8(g.at(r.right() - 1, r.bottom() - 2).ch), "█");  // scrolled to the end
}

TEST_F(TermDrawTest, FocusedEditFieldScrollsToItsCursor) {
    const WindowId w = open(262);
    const std::string digits = "0123456789012345678901234567890123456789012345678901234567890123456789";
    kit_set_control_text(w, 9, digits);  // 70 characters in 53 cells
    // Without the focus the field shows the start of its text.
    EXPECT_EQ(cells(render(), 13, 14, 5), "01234");
    kit_set_focus(w, 9);
    const CellGrid& g = render();
    // The cursor stands after the last character and needs a cell of its own, which leaves 52 of
    // the 53 cells for text. The first visible character is therefore 70 - 52 = 18.
    EXPECT_EQ(cells(g, 13, 14, 52), digits.substr(18, 52));
    EXPECT_EQ(g.cursor_col(), 14 + 52);
}

TEST_F(TermDrawTest, BadTextNeverShiftsTheScreen) {
    const WindowId w = open(272);
    kit_set_control_text(w, 5, "Sending File-> Caf\x8E \xE6\x97\xA5\x09X");
    const CellGrid& g = render();
    // The stray byte 8E becomes one question mark, and the three-byte character and the tab
    // together take two cells, so the X still lands where it can be counted on.
    EXPECT_EQ(cells(g, 5, 10, 25), "Sending File-> Caf? ??X  ");
    for (const std::string& line : g.lines()) {
        std::size_t cell_count = 0;
        // Counts the bytes that do not continue a UTF-8 character, which gives one for each
        // character and so one for each cell.
        for (unsigned char c : line) cell_count += (c & 0xC0) != 0x80;
        EXPECT_EQ(cell_count, 80u);
    }
}

TEST_F(TermDrawTest, DialogThatDoesNotFitIsMovedIn) {
    const WindowId w = open(264);  // 78 x 21 cells at row 3 would end below row 24
    const CellRect frame = dialog_frame(find_window(w)->tmpl, 80, 25);
    // From row 3 the 23 rows would end on row 25, one below the last, so the frame moves up to row
    // 2. On a screen of 40 rows the same template stays at row 3.
    EXPECT_EQ(frame, (CellRect{0, 2, 80, 23}));
    EXPECT_EQ(dialog_frame(find_window(w)->tmpl, 100, 40), (CellRect{0, 3, 80, 23}));
    EXPECT_EQ(cells(render(), 2, 0, 1), "┌");
}

TEST_F(TermDrawTest, MainWindowTextsAtTheirPixels) {
    kit_draw_text(8, 12, "Please Dial the Remote System");
    kit_draw_text(0, 192, "[Ctl-A] Accepts Connection");
    const CellGrid& g = render();
    // The positions fit 8 pixels to a column and 12 to a row below the menu bar: 8 / 8 = 1 and 12
    // / 12 + 1 = 2, then 192 / 12 + 1 = 17.
    EXPECT_EQ(cells(g, 2, 1, 29), "Please Dial the Remote System");
    EXPECT_EQ(cells(g, 17, 0, 7), "[Ctl-A]");
}

TEST_F(TermDrawTest, PaddedLabelsThatDoNotFitKeepTheirRightEdge) {
    open(261);
    const CellGrid& g = render();
    EXPECT_EQ(cells(g, 5, 30, 8), "Remote: ");
    // The colons of the last three labels line up in column 37.
    EXPECT_EQ(cells(g, 6, 30, 8), "    Via:");
    EXPECT_EQ(cells(g, 7, 30, 8), "  Using:");
    EXPECT_EQ(cells(g, 8, 30, 8), "   Dial:");
}

TEST_F(TermDrawTest, MessageBoxIsADialogWithItsTextAndButton) {
    std::vector<std::string> seen;
    // The screen is captured by a queued step because the box is gone again once kit_error_box
    // returns. The capture has to be queued before the answer that closes the box.
    hb.push([&] { seen = ui.screen_text(); });
    hb.answer_box(0);
    kit_error_box("You did not enter a Password");
    bool text = false;
    bool button = false;
    for (const auto& line : seen) {
        text |= line.find("You did not enter a Password") != std::string::npos;
        button |= line.find("<    OK    >") != std::string::npos;
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(button);
    EXPECT_EQ(hb.starved, 0);
}

TEST_F(TermDrawTest, TooSmallATerminalShowsANoticeAndTakesNoInputUntilItGrows) {
    const WindowId w = open(286);
    bool clicked = false;
    // Replaces the callback that open() installed, so that a cancel or a click on the check box
    // during the notice is recorded.
    find_window(w)->callback = [&](int event, EventRecord&) {
        clicked |= event == k_event_cancel || event == 4;
        return 1;
    };
    auto shows = [&](const std::string& text) {
        // Looks at one line at a time, so a text that the notice broke over two lines counts as
        // not shown.
        for (const auto& line : ui.screen_text())
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    const CellRect box = dialog_frame(find_window(w)->tmpl, 80, 25);
    // The first two sizes are one cell short in a single direction, the third is short in both.
    for (const auto& [width, height] : {std::pair{79, 25}, std::pair{80, 24}, std::pair{40, 10}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        ui.resize(width, height);
        EXPECT_TRUE(shows("at least 80 x 25")) << ui.screen_text()[0];
        EXPECT_TRUE(shows(std::to_string(width) + " x " + std::to_string(height) + " cells"));
        EXPECT_FALSE(shows("Trace Options"));
        EXPECT_FALSE(render().cursor_shown());
        ui.key(KeyEvent::of(Key::escape));
        ui.key(KeyEvent::character(U' '));
        ui.mouse(MouseEvent{box.col + 5, box.row + 4});
    }
    EXPECT_FALSE(clicked);
    // Nine inputs were sent, three at each size, and only two of each three beep.
    EXPECT_EQ(hb.beeps, 6);
    // Growing back shows the dialog again without opening it anew.
    ui.resize(80, 25);
    EXPECT_FALSE(shows("at least 80 x 25"));
    EXPECT_TRUE(shows("Trace Options"));
}

TEST(TermLooks, WithoutColourTheFocusNeverLooksLikeASelectedRow) {
    const unsigned focus = mono_attributes(Style::focus);
    const unsigned selected = mono_attributes(Style::list_selected);
    const unsigned caret = mono_attributes(Style::list_caret);
    EXPECT_NE(focus, 0u);
    // The attributes are bit masks. Focus and selection share no bit, so a row that has both can
    // show the union and each part can still be told apart.
    EXPECT_EQ(focus & selected, 0u);
    // The keyboard's mark is the same on buttons and list rows, and adds to a selection.
    EXPECT_EQ(caret, focus);
    EXPECT_EQ(mono_attributes(Style::list_caret_selected), caret | selected);
    EXPECT_EQ(mono_attributes(Style::edit_selected), selected);
    EXPECT_NE(mono_attributes(Style::button), focus);
}

TEST_F(TermDrawTest, SelectedEditTextIsShownAsSelectedWhileFocused) {
    const WindowId w = open(262);
    kit_set_control_text(w, 9, "555 1212");
    kit_set_focus(w, 9);
    kit_select_edit_text(w, 9);
    const CellRect r =
        control_rect(dialog_client(dialog_frame(find_window(w)->tmpl, 80, 25)), find_window(w)->find(9)->tmpl);
    EXPECT_EQ(render().at(r.col, r.row).style, Style::edit_selected);
    // The text fills the cells from 0 to 7, so column + 8 is the first one past it.
    EXPECT_EQ(render().at(r.col + 8, r.row).style, Style::focus);  // the field beyond the text
    kit_set_control_text(w, 9, "555 1213");                        // a new text is not selected
    EXPECT_EQ(render().at(r.col, r.row).style, Style::focus);
}

}  // namespace
}  // namespace cfy::kit::term

namespace cfy::kit::term {
namespace {

// The small-terminal notice breaks its lines at spaces only, never inside a size.
TEST(SizeNotice, WrapsBetweenWordsAndKeepsEachSizeOnOneLine) {
    for (const int width : {20, 28, 33, 45, 79}) {
        SCOPED_TRACE(width);
        CellGrid grid;
        grid.resize(width, 12);
        draw_size_notice(grid, 80, 25);
        std::string all;
        for (const std::string& line : grid.lines()) {
            const std::size_t first = line.find_first_not_of(' ');
            // Trims each line, skips blank ones and joins the rest with a bar. A size broken at a
            // line end would read "80 x|25" and not be found.
            if (first != std::string::npos) all += line.substr(first, line.find_last_not_of(' ') - first + 1) + "|";
        }
        const std::string size = std::to_string(width) + " x 12";
        EXPECT_NE(all.find(size), std::string::npos) << all;
        EXPECT_NE(all.find("80 x 25"), std::string::npos) << all;
        EXPECT_EQ(all.find("Cross|ferry"), std::string::npos) << all;
    }
}

}  // namespace
}  // namespace cfy::kit::term
