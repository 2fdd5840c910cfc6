/*
 * Paints back to front, so that whatever is painted later covers what is under it: the main
 * window, then the dialogs from the bottom of the stack up, then the menu bar with its open
 * drop-down. For each dialog the layout functions give the rectangles, a ControlView carries them
 * with the focus and default flags, and draw_control picks the routine for the control's kind. The
 * cursor is hidden first and placed again by the control that has the focus, so a screen without
 * one shows no cursor. Nothing in the model is changed here.
 */
#include "platform/kit/term_draw.h"

#include <algorithm>
#include <string>

#include "platform/kit/term_layout.h"

namespace cfy::kit::term {

namespace {

using resources::ControlKind;

// A label without its outer blanks, the mark moved with it.
Label trimmed(Label label) {
    std::size_t first = label.glyphs.find_first_not_of(U' ');
    // An empty or all-blank label becomes a fresh Label, as there is no first glyph to cut from.
    if (first == std::u32string::npos) return Label{};
    std::size_t last = label.glyphs.find_last_not_of(U' ');
    label.glyphs = label.glyphs.substr(first, last - first + 1);
    if (label.mark >= 0) {
        label.mark -= static_cast<int>(first);
        // A mark that stood on a removed blank has no glyph left to underline and becomes -1. For
        // "  OK " with the mark at 2, first is 2, the text becomes "OK" and the mark 0.
        if (label.mark < 0 || label.mark >= static_cast<int>(label.glyphs.size())) label.mark = -1;
    }
    return label;
}

// Writes the label, then puts the marked glyph a second time, underlined. The mark is compared
// with the count that text() returns, so a mark in the part that did not fit is not drawn beyond
// the label's room.
void put_label(CellGrid& grid, int col, int row, const Label& label, Style style, int max_cells) {
    const int n = grid.text(col, row, label.glyphs, style, max_cells);
    if (label.mark >= 0 && label.mark < n)
        grid.put(col + label.mark, row, label.glyphs[static_cast<std::size_t>(label.mark)], style, true);
}

// What a control's drawing needs besides its own state. draw_dialog works it out afresh for each
// control, as focus and default button depend on the whole dialog.
struct ControlView {
    CellRect rect;
    bool focused = false;
    bool is_default = false;
};

// Labels were lined up with leading blanks in a proportional font; a one-line text that
// does not fit its cells loses as many of them as it must, which keeps it right-aligned.
std::u32string fitted(std::u32string text, const CellRect& rect) {
    if (rect.height != 1 || static_cast<int>(text.size()) <= rect.width) return text;
    const std::size_t over = text.size() - static_cast<std::size_t>(rect.width);
    // Takes off no more than the excess. With 10 cells, a text of 13 glyphs with 5 leading blanks
    // loses 3 and fits; with 2 leading blanks it loses 2 and is still 11 long, which is left to
    // wrap. In a text of blanks alone the search gives npos, and min falls back to the excess.
    const std::size_t blanks = std::min(over, text.find_first_not_of(U' '));
    return text.substr(blanks);
}

void draw_static(CellGrid& grid, const ControlState& c, const ControlView& v) {
    const Style style = c.enabled ? Style::dialog : Style::disabled;
    const auto lines = wrap(fitted(glyphs(c.text), v.rect), v.rect.width, v.rect.height);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int col = v.rect.col;
        // Each line is centred by itself: a line of 8 glyphs in 20 cells starts 6 cells in. The
        // room passed to text() shrinks by the same shift, so the line still ends at the control's
        // right edge.
        if (c.tmpl.has_flag("center")) col += std::max(0, (v.rect.width - static_cast<int>(lines[i].size())) / 2);
        grid.text(col, v.rect.row + static_cast<int>(i), lines[i], style, v.rect.right() - col);
    }
}

// Draws an outline without filling it, so controls inside the group keep their cells whichever is
// painted first. The title goes over the top line and leaves both corners free.
void draw_group(CellGrid& grid, const ControlState& c, const ControlView& v) {
    grid.frame(v.rect, Style::dialog);
    grid.text(v.rect.col + 1, v.rect.row, glyphs(c.text), Style::dialog, v.rect.width - 2);
}

void draw_button(CellGrid& grid, const ControlState& c, const ControlView& v) {
    // Disabled comes before focus, so a disabled button never looks pressable. The same order is
    // used for edit fields.
    const Style style = !c.enabled ? Style::disabled : v.focused ? Style::focus : Style::button;
    const Label label = trimmed(parse_label(c.text));
    const CellRect& r = v.rect;
    grid.fill(CellRect{r.col, r.row, r.width, 1}, style);
    grid.put(r.col, r.row, v.is_default ? U'<' : U'[', style);
    grid.put(r.right() - 1, r.row, v.is_default ? U'>' : U']', style);
    const int inner = std::max(0, r.width - 2);
    const int len = static_cast<int>(label.glyphs.size());
    // Centres the label between the brackets. A button at column 10, 12 wide, has 10 inner cells;
    // "OK" starts at 10 + 1 + 4 = 15 and may use 6 cells, up to the bracket in column 21. A label
    // longer than the inner cells starts right after the bracket and is cut.
    const int col = r.col + 1 + std::max(0, (inner - len) / 2);
    put_label(grid, col, r.row, label, style, r.col + 1 + inner - col);
    if (v.focused) grid.set_cursor(col, r.row);
}

void draw_mark_box(CellGrid& grid, const ControlState& c, const ControlView& v) {
    const bool radio = c.tmpl.kind == ControlKind::radio;
    const Style style = c.enabled ? Style::dialog : Style::disabled;
    const CellRect& r = v.rect;
    grid.text(r.col, r.row, radio ? U"( )" : U"[ ]", style, r.width);
    if (c.checked) grid.put(r.col + 1, r.row, radio ? U'*' : U'X', style);
    // The focus colours the label alone; the brackets and the mark keep the plain style. The label
    // starts 4 cells in, after the three cells of the box and a blank.
    const Style label_style = v.focused ? Style::focus : style;
    put_label(grid, r.col + 4, r.row, parse_label(c.text), label_style, r.width - 4);
    if (v.focused) grid.set_cursor(r.col + 1, r.row);
}

void draw_edit(CellGrid& grid, const ControlState& c, const ControlView& v) {
    const Style style = !c.enabled ? Style::disabled : v.focused ? Style::focus : Style::edit;
    const CellRect& r = v.rect;
    grid.fill(CellRect{r.col, r.row, r.width, 1}, style, U'_');
    std::u32string shown = glyphs(c.text);
    // One asterisk stands for each glyph, so the length stays the same and the offset and cursor
    // below fit the masked text as they would the plain one.
    if (c.tmpl.has_flag("password")) shown.assign(shown.size(), U'*');
    // The number of cells scrolled off at the left. Text and cursor both subtract it: with offset
    // 5 and the cursor at 12, the cursor is drawn 7 cells into the field.
    const int offset = edit_offset(c, r.width, v.focused);
    const Style text_style = v.focused && c.edit_selected ? Style::edit_selected : style;
    // With the offset at or past the end there is nothing to show, and past it substr would throw.
    if (offset < static_cast<int>(shown.size()))
        grid.text(r.col, r.row, std::u32string_view(shown).substr(static_cast<std::size_t>(offset)), text_style,
                  r.width);
    if (v.focused) grid.set_cursor(r.col + edit_cursor(c) - offset, r.row);
}

void draw_scroll_bar(CellGrid& grid, const ControlState& c, const CellRect& r, Style style) {
    const int col = r.right() - 1;
    const int n = static_cast<int>(c.rows.size());
    for (int i = 0; i < r.height; ++i) grid.put(col, r.row + i, U'│', style);
    grid.put(col, r.row, U'▲', style);
    grid.put(col, r.bottom() - 1, U'▼', style);
    if (r.height >= 3) {
        const int track = r.height - 2;
        // The number of rows the list can scroll, at least 1 because the next line divides by it.
        const int span = std::max(1, n - r.height);
        // The thumb moves between the arrows in proportion to top_row. For 30 rows in a height of
        // 10, track is 8 and span 20: top_row 0 puts it just below the upper arrow, 10 gives 10 *
        // 7 / 20 = 3 cells further down, 20 gives 7, just above the lower arrow. The min keeps a
        // larger top_row off that arrow.
        grid.put(col, r.row + 1 + std::min(track - 1, c.top_row * (track - 1) / span), U'█', style);
    }
}

void draw_list(CellGrid& grid, const ControlState& c, const ControlView& v) {
    const CellRect& r = v.rect;
    const bool scrolls = list_scrolls(c, r);
    const int text_cells = scrolls ? r.width - 1 : r.width;
    const int caret = effective_caret(c);
    // Runs over the rows of the control, not of the list, so that the cells below the last entry
    // are filled too. A caret row out of view is not reached, which leaves the cursor hidden.
    for (int i = 0; i < r.height; ++i) {
        const int index = c.top_row + i;
        const bool exists = index >= 0 && index < static_cast<int>(c.rows.size());
        const bool selected =
            exists && index < static_cast<int>(c.selected.size()) && c.selected[static_cast<std::size_t>(index)];
        // Later choices override earlier ones: selection, then the caret of a focused list, then
        // disabled.
        Style style = selected ? Style::list_selected : Style::list;
        if (v.focused && exists && index == caret) style = selected ? Style::list_caret_selected : Style::list_caret;
        if (!c.enabled) style = Style::disabled;
        grid.fill(CellRect{r.col, r.row + i, text_cells, 1}, style);
        if (exists) grid.text(r.col, r.row + i, glyphs(c.rows[static_cast<std::size_t>(index)]), style, text_cells);
        if (v.focused && exists && index == caret) grid.set_cursor(r.col, r.row + i);
    }
    if (scrolls) draw_scroll_bar(grid, c, r, c.enabled ? Style::list : Style::disabled);
    if (v.focused && c.rows.empty()) grid.set_cursor(r.col, r.row);
}

void draw_control(CellGrid& grid, const ControlState& c, const ControlView& v) {
    // The routines below count on at least one cell, for instance when they take right() - 1 as
    // the last column.
    if (!c.visible || v.rect.width <= 0 || v.rect.height <= 0) return;
    switch (c.tmpl.kind) {
    case ControlKind::static_text: draw_static(grid, c, v); break;
    case ControlKind::group: draw_group(grid, c, v); break;
    case ControlKind::button:
    case ControlKind::default_button: draw_button(grid, c, v); break;
    case ControlKind::check:
    case ControlKind::radio: draw_mark_box(grid, c, v); break;
    case ControlKind::edit: draw_edit(grid, c, v); break;
    case ControlKind::list: draw_list(grid, c, v); break;
    }
}

void draw_dialog(CellGrid& grid, const Dialog& d, bool active) {
    const CellRect frame = dialog_frame(d.tmpl, grid.width(), grid.height());
    const CellRect client = dialog_client(frame);
    grid.fill(frame, Style::dialog);
    grid.frame(frame, d.enabled ? Style::frame : Style::disabled);
    if (!d.tmpl.caption.empty()) {
        std::u32string caption = U" " + glyphs(d.tmpl.caption) + U" ";
        // Leaves two cells at each side for the corner and a piece of line. In a frame 30 wide,
        // "Open" with its two blanks is 6 long and starts 12 cells in; a caption too long is cut
        // to 26.
        const int room = std::max(0, frame.width - 4);
        const int len = std::min(room, static_cast<int>(caption.size()));
        grid.text(frame.col + (frame.width - len) / 2, frame.row, caption, Style::caption, len);
    }
    // An inactive dialog gets -1, which matches no control, so none of its controls shows the
    // focus or sets the cursor. The default button is marked all the same.
    const int focus = active ? effective_focus(d) : -1;
    const int def = default_button(d);
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        ControlView v;
        v.rect = control_rect(client, d.controls[i].tmpl);
        v.focused = static_cast<int>(i) == focus;
        v.is_default = static_cast<int>(i) == def;
        draw_control(grid, d.controls[i], v);
    }
}

void draw_main(CellGrid& grid) {
    grid.fill(CellRect{0, k_main_top, grid.width(), grid.height() - k_main_top}, Style::main);
    for (const auto& [pos, text] : main_drawing().texts) {
        // Turns pixels into cells of 8 x 12: text at y 24, x 16 goes to column 2, two rows below
        // the window's top.
        const int col = pos.second / k_pixel_x;
        const int row = k_main_top + pos.first / k_pixel_y;
        // A text a cell or more above the window's origin would otherwise land outside the main
        // window.
        if (row < k_main_top) continue;
        grid.text(col, row, glyphs(text), Style::main, grid.width() - col);
    }
}

// The caller must pass the spot of a popup title. Item i is drawn on the row i + 1 below the
// frame's top, and menu_mouse counts back by the same rule, so the two must change together.
void draw_dropdown(CellGrid& grid, const TitleSpot& spot, const MenuView& menu) {
    const auto& popup = resources::program().menu_bar[static_cast<std::size_t>(spot.index)];
    const CellRect r = dropdown_rect(spot, grid.width(), grid.height());
    grid.fill(r, Style::menu_bar);
    grid.frame(r, Style::menu_bar);
    for (std::size_t i = 0; i < popup.items.size(); ++i) {
        const auto& item = popup.items[i];
        const int row = r.row + 1 + static_cast<int>(i);
        // Where the drop-down is shorter than its items, drawing stops before the frame's lower
        // line.
        if (row >= r.bottom() - 1) break;
        // Command 0 is a separator, drawn across the frame and joined to both of its sides.
        if (item.command == 0) {
            grid.put(r.col, row, U'├', Style::menu_bar);
            for (int c = r.col + 1; c < r.right() - 1; ++c) grid.put(c, row, U'─', Style::menu_bar);
            grid.put(r.right() - 1, row, U'┤', Style::menu_bar);
            continue;
        }
        Style style = menu_item_usable(item) ? Style::menu_bar : Style::menu_grayed;
        if (static_cast<int>(i) == menu.item) style = Style::menu_hot;
        grid.fill(CellRect{r.col + 1, row, r.width - 2, 1}, style);
        if (kit_menu_checked(item.command)) grid.put(r.col + 2, row, U'√', style);
        put_label(grid, r.col + 4, row, parse_label(item.text), style, r.width - 5);
        const std::u32string accel = glyphs(accelerator_text(item.command));
        // Right-aligned with one blank before the frame, and written after the label, so it wins
        // where the two would overlap.
        grid.text(r.right() - 2 - static_cast<int>(accel.size()), row, accel, style, static_cast<int>(accel.size()));
    }
}

void draw_menu_bar(CellGrid& grid, const MenuView& menu) {
    grid.fill(CellRect{0, 0, grid.width(), 1}, Style::menu_bar);
    const auto spots = title_spots(grid.width());
    const auto& bar = resources::program().menu_bar;
    for (const TitleSpot& s : spots) {
        const bool hot = menu.open && menu.title == s.index;
        const bool usable = kit_menu_enabled(bar[static_cast<std::size_t>(s.index)].command);
        const Style style = hot ? Style::menu_hot : usable ? Style::menu_bar : Style::menu_grayed;
        grid.fill(CellRect{s.col, 0, s.width, 1}, style);
        put_label(grid, s.col + 1, 0, s.label, style, grid.width() - s.col - 1);
    }
    // The drop-down waits until all titles are painted. A title that is a plain command can be
    // highlighted but has none.
    if (!menu.open) return;
    for (const TitleSpot& s : spots)
        if (s.index == menu.title && bar[static_cast<std::size_t>(s.index)].is_popup()) draw_dropdown(grid, s, menu);
}

}  // namespace

void draw_size_notice(CellGrid& grid, int width, int height) {
    grid.hide_cursor();
    grid.fill(CellRect{0, 0, grid.width(), grid.height()}, Style::main);
    // A size is one word: no-break spaces keep "80 x 25" on one line, drawn as blanks.
    constexpr std::string_view k_no_break = "\u00A0";
    const auto size = [&](int w, int h) {
        return std::to_string(w) + std::string(k_no_break) + "x" + std::string(k_no_break) + std::to_string(h);
    };
    const std::string text = "The terminal has " + size(grid.width(), grid.height()) +
                             " cells; Crossferry needs at least " + size(width, height) + ". Please make it larger.";
    auto lines = wrap(glyphs(text), grid.width(), grid.height());
    // Done after wrapping, since plain blanks put in earlier would let a line break inside a size.
    for (std::u32string& line : lines) std::replace(line.begin(), line.end(), U'\u00A0', U' ');
    // Centres the block: 3 lines in 10 rows start at row 3. The lower bound of 0 keeps the start
    // on the grid when the text fills it.
    const int top = std::max(0, (grid.height() - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int col = std::max(0, (grid.width() - static_cast<int>(lines[i].size())) / 2);
        grid.text(col, top + static_cast<int>(i), lines[i], Style::main, grid.width() - col);
    }
}

void draw_screen(CellGrid& grid, const MenuView& menu) {
    grid.hide_cursor();
    draw_main(grid);
    const Dialog* top = top_dialog();
    // A dialog that is closing can still be in the stack while its callback runs, so it is passed
    // over. The focus is shown in the top dialog alone, and not while that is disabled or a menu
    // is open, as keys then do not go to its controls.
    for (const Dialog* d : dialog_stack())
        if (!d->closing && d->shown) draw_dialog(grid, *d, d == top && d->enabled && !menu.open);
    draw_menu_bar(grid, menu);
    if (menu.open) grid.hide_cursor();
}

}  // namespace cfy::kit::term
