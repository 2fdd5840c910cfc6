/*
 * Turns the resource templates and the current screen size into cell rectangles, and answers which
 * dialog, control, row or cursor position counts right now. Nothing is cached: each call reads the
 * model again, so results may change after any event. Stored indices such as focus, caret_row and
 * edit_cursor may be stale or -1, and the effective_* functions and edit_cursor() resolve them
 * without writing them back.
 */
#include "platform/kit/term_layout.h"

#include <algorithm>

namespace cfy::kit::term {

// Template units are divided down to whole cells, and the frame adds one cell on each side: a
// width of 10 * k_unit_x gives 12. A dialog that would overrun is moved, not shrunk: at column 75
// of 80 it goes to 68. One larger than the screen starts at column 0 or row k_main_top and runs
// over the far edge.
CellRect dialog_frame(const resources::DialogTemplate& tmpl, int screen_width, int screen_height) {
    CellRect r;
    r.width = std::max(1, tmpl.width / k_unit_x) + 2;
    r.height = std::max(1, tmpl.height / k_unit_y) + 2;
    r.col = std::max(0, tmpl.x / k_unit_x);
    r.row = k_main_top + std::max(0, tmpl.y / k_unit_y);
    if (r.right() > screen_width) r.col = std::max(0, screen_width - r.width);
    if (r.bottom() > screen_height) r.row = std::max(k_main_top, screen_height - r.height);
    return r;
}

CellRect dialog_client(const CellRect& frame) {
    return CellRect{frame.col + 1, frame.row + 1, std::max(0, frame.width - 2), std::max(0, frame.height - 2)};
}

CellRect control_rect(const CellRect& client, const resources::ControlTemplate& control) {
    CellRect r;
    r.col = client.col + std::max(0, control.x / k_unit_x);
    r.row = client.row + std::max(0, control.y / k_unit_y);
    r.width = std::max(1, control.width / k_unit_x);
    r.height = std::max(1, control.height / k_unit_y);
    // Clipping comes after the minimum of one cell, so a control wholly outside the client area
    // ends with size 0 and contains no point. With the client ending at column 30, a control at 25
    // that is 10 wide keeps 5.
    r.width = std::max(0, std::min(r.right(), client.right()) - r.col);
    r.height = std::max(0, std::min(r.bottom(), client.bottom()) - r.row);
    return r;
}

std::vector<TitleSpot> title_spots(int screen_width) {
    std::vector<TitleSpot> spots;
    const auto& bar = resources::program().menu_bar;
    int col = 1;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        std::string text = bar[i].text;
        const bool right = !text.empty() && text.front() == '\b';
        if (right) text.erase(0, 1);
        TitleSpot s;
        s.index = static_cast<int>(i);
        s.label = parse_label(text);
        s.width = static_cast<int>(s.label.glyphs.size()) + 2;
        // A leading '\b' sends the title to the right edge: a label of 4 glyphs is 6 wide and
        // starts at 73 of 80, leaving the last column free. The max keeps it from overlapping the
        // titles before it.
        s.col = right ? std::max(col, screen_width - s.width - 1) : col;
        col = s.col + s.width;
        spots.push_back(std::move(s));
    }
    return spots;
}

std::string accelerator_text(int command) {
    for (const auto& a : resources::program().accelerators)
        if (a.command == command) return a.key;
    return {};
}

bool menu_item_usable(const resources::MenuItem& item) { return item.command != 0 && kit_menu_enabled(item.command); }

CellRect dropdown_rect(const TitleSpot& spot, int screen_width, int screen_height) {
    const auto& bar = resources::program().menu_bar;
    const auto& popup = bar[static_cast<std::size_t>(spot.index)];
    int label_cells = 0;
    int accel_cells = 0;
    for (const auto& item : popup.items) {
        label_cells = std::max(label_cells, static_cast<int>(parse_label(item.text).glyphs.size()));
        accel_cells = std::max(accel_cells, static_cast<int>(accelerator_text(item.command).size()));
    }
    CellRect r;
    // Labels of up to 12 cells and accelerators of up to 6 give 2 + 2 + 12 + 8 + 1 = 25; without
    // accelerators it is 17.
    r.width = 2 + 2 + label_cells + (accel_cells > 0 ? 2 + accel_cells : 0) + 1;
    r.height = static_cast<int>(popup.items.size()) + 2;
    r.col = spot.col;
    r.row = k_main_top;
    if (r.right() > screen_width) r.col = std::max(0, screen_width - r.width);
    r.height = std::min(r.height, std::max(0, screen_height - r.row));
    return r;
}

// The end of the stack is the top. Dialogs that are closing or not shown are passed over, and null
// means that none can take input.
Dialog* top_dialog() {
    const auto& stack = dialog_stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!(*it)->closing && (*it)->shown) return *it;
    return nullptr;
}

bool is_button(const ControlState& control) {
    return control.tmpl.kind == resources::ControlKind::button ||
           control.tmpl.kind == resources::ControlKind::default_button;
}

bool focusable(const ControlState& control) {
    using resources::ControlKind;
    if (!control.enabled || !control.visible) return false;
    switch (control.tmpl.kind) {
    case ControlKind::button:
    case ControlKind::default_button:
    case ControlKind::check:
    case ControlKind::radio:
    case ControlKind::edit:
    case ControlKind::list: return true;
    case ControlKind::static_text:
    case ControlKind::group: return false;
    }
    return false;
}

// Searches forward from the saved focus and wraps: with 4 controls and focus 2 the order is 2, 3,
// 0, 1. Gives -1 if nothing can take the focus.
int effective_focus(const Dialog& dialog) {
    const int n = static_cast<int>(dialog.controls.size());
    if (n == 0) return -1;
    const int start = dialog.focus >= 0 && dialog.focus < n ? dialog.focus : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (focusable(dialog.controls[static_cast<std::size_t>(i)])) return i;
    }
    return -1;
}

// A usable default_button wins wherever it stands; the first usable button with the id k_event_ok
// is only the fallback. Gives -1 if there is neither.
int default_button(const Dialog& dialog) {
    int ok = -1;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlState& c = dialog.controls[i];
        if (!c.enabled || !c.visible) continue;
        if (c.tmpl.kind == resources::ControlKind::default_button) return static_cast<int>(i);
        if (c.tmpl.kind == resources::ControlKind::button && c.tmpl.id == k_event_ok && ok < 0)
            ok = static_cast<int>(i);
    }
    return ok;
}

// An empty list gives 0 as well, so callers must check for rows before using the result as an
// index.
int effective_caret(const ControlState& list) {
    const int n = static_cast<int>(list.rows.size());
    if (n == 0) return 0;
    if (list.caret_row >= 0 && list.caret_row < n) return list.caret_row;
    for (int i = 0; i < n && i < static_cast<int>(list.selected.size()); ++i)
        if (list.selected[static_cast<std::size_t>(i)]) return i;
    return 0;
}

bool list_scrolls(const ControlState& list, const CellRect& rect) {
    return static_cast<int>(list.rows.size()) > rect.height && rect.width > 1;
}

int edit_cursor(const ControlState& edit) {
    const int n = static_cast<int>(units(edit.text).size());
    // A text that has become shorter can leave the cursor behind its end; it then counts as at the
    // end, as -1 does.
    return edit.edit_cursor < 0 || edit.edit_cursor > n ? n : edit.edit_cursor;
}

int edit_offset(const ControlState& edit, int width_cells, bool focused) {
    if (!focused || width_cells <= 0) return 0;
    const int cursor = edit_cursor(edit);
    // Keeps the cursor in the last cell once it would leave the field: with a width of 10, cursor
    // 9 gives 0 and cursor 12 gives 3.
    return cursor >= width_cells ? cursor - width_cells + 1 : 0;
}

}  // namespace cfy::kit::term
