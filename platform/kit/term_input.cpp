/*
 * Turns key and mouse events into changes of the kit's model. A key is offered in turn to the open
 * menu, the accelerators and the top dialog, or to the main window when no dialog is open; a click
 * goes to the menu or the top dialog. Focus, caret, cursor and scroll position are set here
 * directly, while clicks, new text and commands go through the input functions, which run the
 * program's callbacks. Such a callback may close the dialog, so state is stored before the call
 * and the control is left alone after it. Positions come from the same layout functions as the
 * drawing.
 */
#include "platform/kit/term_input.h"

#include <algorithm>
#include <string>

#include "platform/kit/term_layout.h"

namespace cfy::kit::term {

namespace {

using resources::ControlKind;

// Counted in bytes of UTF-8, not in characters, so accented letters use up more of it.
constexpr int k_max_text_bytes = 255;
constexpr int k_wheel_rows = 3;

const std::vector<resources::MenuItem>& bar() { return resources::program().menu_bar; }

// The range check lets callers pass -1, the value for no title.
bool is_popup(int title) {
    return title >= 0 && title < static_cast<int>(bar().size()) && bar()[static_cast<std::size_t>(title)].is_popup();
}

bool title_usable(int title) {
    return title >= 0 && title < static_cast<int>(bar().size()) &&
           kit_menu_enabled(bar()[static_cast<std::size_t>(title)].command);
}

// Gives -1 for a popup without a usable item and also for a title that is a plain command;
// menu_key tells the two apart when Enter is pressed.
int first_usable_item(int title) {
    if (!is_popup(title)) return -1;
    const auto& items = bar()[static_cast<std::size_t>(title)].items;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (menu_item_usable(items[i])) return static_cast<int>(i);
    return -1;
}

// An accelerator's key written as in the resources: "F1", "Alt+F4", "Ctrl+Shift+T".
bool matches(const std::string& written, const KeyEvent& key) {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    std::string rest = written;
    // Peels off one modifier a turn: "Ctrl+Shift+T" leaves "T". A plus that ends the text is the
    // key itself, so "Ctrl++" stops with "+" left.
    for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        const std::string mod = rest.substr(0, plus);
        alt |= mod == "Alt";
        ctrl |= mod == "Ctrl";
        shift |= mod == "Shift";
        rest.erase(0, plus + 1);
    }
    if (key.alt != alt) return false;
    // The length test keeps a lone "F" a letter; "F10" is compared by its number.
    if (rest.size() > 1 && rest[0] == 'F') {
        return key.key == Key::function && !ctrl && key.shift == shift &&
               std::to_string(key.function) == rest.substr(1);
    }
    if (rest.size() != 1) return false;
    const char32_t letter = fold_case(static_cast<unsigned char>(rest[0]));
    // Ctrl with a letter arrives as a control code, 1 for A: T gives 116 - 97 + 1 = 20. Shift is
    // not compared, so "Ctrl+T" and "Ctrl+Shift+T" match the same key.
    if (ctrl) return key.key == Key::character && key.ctrl && key.ch == static_cast<char32_t>(letter - U'a' + 1);
    return key.key == Key::character && !key.ctrl && fold_case(key.ch) == letter;
}

// Window 0 stands for the main window, whose record has to name its window and kind. A key without
// a code in kit_key is dropped silently, so callers that want a beep test for it first.
void char_event(WindowId window, const KeyEvent& key) {
    EventRecord record;
    if (!kit_key(key, record)) return;
    if (window == 0) {
        record.window = k_main_window;
        record.kind = MainEventKind::character;
        input_main_event(record);
    } else {
        input_dialog_event(window, k_event_char, record);
    }
}

void click(WindowId window, int control_id) { input_control(window, control_id, ControlAction::clicked); }

int step_focus(const Dialog& dialog, int from, int step) {
    const int n = static_cast<int>(dialog.controls.size());
    for (int k = 1; k <= n; ++k) {
        // The double remainder keeps the index in range when stepping backwards: from 0 by -1
        // among 5 controls, -1 becomes 4. The last turn comes back to the start, and without a
        // focusable control the focus stays as it was. An empty dialog skips the loop and so the
        // division by zero.
        const int i = ((from + step * k) % n + n) % n;
        if (focusable(dialog.controls[static_cast<std::size_t>(i)])) return i;
    }
    return from;
}

void set_focus(Dialog& dialog, int index) { move_focus(dialog, index); }

void scroll_list(ControlState& list, int height, int delta) {
    // The last page stays full: 30 rows in a height of 10 scroll to 20 at most. A list shorter
    // than its height gives 0, which keeps the bounds of clamp in order. The caret is not moved
    // and may go out of view.
    const int last_top = std::max(0, static_cast<int>(list.rows.size()) - height);
    list.top_row = std::clamp(list.top_row + delta, 0, last_top);
}

// Scrolls as little as it takes to have `row` among the `height` rows in view.
void bring_into_view(ControlState& list, int row, int height) {
    if (row < list.top_row) list.top_row = row;
    // Makes the row the last one in view: row 12 in a height of 10 gives top_row 3.
    if (row >= list.top_row + height) list.top_row = row - height + 1;
    list.top_row = std::max(0, list.top_row);
}

}  // namespace

// Fills in the key code and modifiers that the program's event handlers get. On false the record
// may be half filled and must not be used; arrows, Home, End and the like end there.
bool kit_key(const KeyEvent& key, EventRecord& record) {
    record.shift = key.shift;
    record.control = key.ctrl;
    switch (key.key) {
    case Key::character:
        if (key.alt) {
            // Alt+A and Alt+X are the terminal window's accept and cancel keys.
            const char32_t c = fold_case(key.ch);
            if (c != U'a' && c != U'x') return false;
            record.key = c == U'a' ? k_key_accept : k_key_cancel;
            return true;
        }
        // Character codes from 256 up are not passed on as key events. Edit fields take their
        // characters from the KeyEvent itself and are not bound by this.
        if (key.ch >= 256) return false;
        record.key = static_cast<int>(key.ch);
        // A terminal cannot report Shift together with Ctrl+letter: it is taken as held,
        // so that Ctrl+T is the Ctrl+Shift+T that opens Trace Options.
        if (key.ctrl) record.shift = true;
        return true;
    case Key::function:
        if (key.alt || key.function < 1) return false;
        record.key = k_key_function_base + key.function;
        return true;
    case Key::enter: record.key = 13; return true;
    case Key::tab: record.key = 9; return true;
    case Key::backtab:
        record.key = 9;
        record.shift = true;
        return true;
    case Key::escape: record.key = 27; return true;
    case Key::backspace: record.key = 8; return true;
    default: return false;
    }
}

// Follows the same steps as draw_dialog, from frame to client area to control. The size held here
// must be that of the painted grid, or clicks would miss what is seen.
CellRect InputHandler::rect_of(const Dialog& dialog, const ControlState& control) const {
    return control_rect(dialog_client(dialog_frame(dialog.tmpl, m_width, m_height)), control.tmpl);
}

void InputHandler::key(const KeyEvent& key) {
    // A modal dialog may have come up while a menu was open. The menu gives way and the key goes
    // on to the dialog.
    if (m_menu.open && modal_depth() > 0) close_menu();
    if (key.key == Key::function && key.function == 1 && !key.alt && !key.shift) {
        // Help is there in every dialog, modal or not, and over an open menu.
        close_menu();
        kit_help();
        return;
    }
    // An open menu takes the key before the accelerators and dialogs see it.
    if (m_menu.open) {
        menu_key(key);
        return;
    }
    if (key.key == Key::function && key.function == 10 && !key.alt && !key.shift) {
        if (modal_depth() > 0 || !open_menu(0)) kit_beep();
        return;
    }
    // Comes before the dialog, so an accelerator works even while an edit field of a modeless
    // dialog has the focus.
    if (accelerator(key)) return;
    Dialog* top = top_dialog();
    if (top) dialog_key(*top, key);
    else main_key(key);
}

bool InputHandler::accelerator(const KeyEvent& key) {
    for (const auto& a : resources::program().accelerators) {
        if (!matches(a.key, key)) continue;
        if (modal_depth() > 0) {
            // A modal dialog keeps the menu away; Alt+F4 closes the dialog as Esc does.
            if (key.alt && key.key == Key::function && key.function == 4) {
                if (Dialog* top = top_dialog(); top && top->enabled) input_dialog_event(top->id, k_event_cancel, {});
                return true;
            }
            // Ends the search as not handled, so the dialog gets the key as ordinary input.
            return false;
        }
        // A grayed command still uses up the key; otherwise it would go on to the dialog or the
        // main window as a character.
        if (kit_menu_enabled(a.command)) input_menu(a.command);
        else kit_beep();
        return true;
    }
    return false;
}

void InputHandler::main_key(const KeyEvent& key) {
    if (key.alt && key.key == Key::character) {
        alt_letter(nullptr, key);
        return;
    }
    char_event(0, key);
}

// Looks for the letter first among the dialog's controls, then among the menu titles unless a
// modal dialog is open, and last as Alt+A or Alt+X. A label with the letter A or X therefore wins
// over accept or cancel.
void InputHandler::alt_letter(Dialog* dialog, const KeyEvent& key) {
    const char32_t letter = fold_case(key.ch);
    if (dialog) {
        for (std::size_t i = 0; i < dialog->controls.size(); ++i) {
            const ControlState& c = dialog->controls[i];
            if (!focusable(c) || parse_label(c.text).key != letter) continue;
            activate(*dialog, static_cast<int>(i));
            return;
        }
    }
    if (modal_depth() == 0) {
        for (const TitleSpot& s : title_spots(m_width)) {
            if (s.label.key != letter) continue;
            if (!open_menu(s.index)) kit_beep();
            return;
        }
    }
    EventRecord record;
    // kit_key is asked here just to choose between the event and the beep; char_event fills a
    // record of its own.
    if (kit_key(key, record)) char_event(dialog ? dialog->id : 0, key);
    else kit_beep();
}

// A push button pressed by its letter leaves the focus where it was, so that Enter goes on
// meaning what it meant (Alt+D, then Enter, must not press Direction twice).
void InputHandler::activate(Dialog& dialog, int index) {
    const ControlState& c = dialog.controls[static_cast<std::size_t>(index)];
    // An edit field or list gets the focus and nothing more, while a check box or radio button is
    // focused and clicked as well.
    if (!is_button(c)) set_focus(dialog, index);
    const auto kind = c.tmpl.kind;
    if (is_button(c) || kind == ControlKind::check || kind == ControlKind::radio) click(dialog.id, c.tmpl.id);
}

// A focused button is pressed itself; from any other control, Enter presses the default button, or
// beeps when there is none.
void InputHandler::press_enter(Dialog& dialog, int focus) {
    int target = -1;
    if (focus >= 0 && is_button(dialog.controls[static_cast<std::size_t>(focus)])) target = focus;
    else target = default_button(dialog);
    if (target < 0) {
        kit_beep();
        return;
    }
    click(dialog.id, dialog.controls[static_cast<std::size_t>(target)].tmpl.id);
}

void InputHandler::dialog_key(Dialog& dialog, const KeyEvent& key) {
    if (!dialog.enabled) {
        kit_beep();
        return;
    }
    const WindowId window = dialog.id;
    const int focus = effective_focus(dialog);
    // The focus in effect can differ from the stored one, so it is written back before the key is
    // handled.
    set_focus(dialog, focus);
    if (key.alt && key.key == Key::character) {
        alt_letter(&dialog, key);
        return;
    }
    // These keys belong to the dialog and are taken before the control sees them, so edit_key and
    // list_key need no case for them.
    switch (key.key) {
    case Key::escape: input_dialog_event(window, k_event_cancel, {}); return;
    case Key::tab: set_focus(dialog, step_focus(dialog, focus, 1)); return;
    case Key::backtab: set_focus(dialog, step_focus(dialog, focus, -1)); return;
    case Key::enter: press_enter(dialog, focus); return;
    default: break;
    }
    if (focus >= 0) {
        ControlState& c = dialog.controls[static_cast<std::size_t>(focus)];
        const auto kind = c.tmpl.kind;
        // False from either function means the control has no use for the key, which then goes on
        // below. Up in an edit field thus moves the focus, as Left does in a list.
        if (kind == ControlKind::edit && edit_key(dialog, c, key)) return;
        if (kind == ControlKind::list && list_key(dialog, c, key)) return;
        const bool pressable = is_button(c) || kind == ControlKind::check || kind == ControlKind::radio;
        if (pressable && key.key == Key::character && key.ch == U' ' && !key.ctrl) {
            click(window, c.tmpl.id);
            return;
        }
    }
    // Reached when the focused control left the arrow unused, which buttons, check boxes and radio
    // buttons do.
    switch (key.key) {
    case Key::up:
    case Key::left: set_focus(dialog, step_focus(dialog, focus, -1)); return;
    case Key::down:
    case Key::right: set_focus(dialog, step_focus(dialog, focus, 1)); return;
    default: break;
    }
    char_event(window, key);
}

// With the whole text selected, a character replaces it, Backspace and Delete remove it, and
// the keys that move the cursor end the selection at its start or its end.
bool InputHandler::selected_edit_key(Dialog& dialog, ControlState& edit, const KeyEvent& key) {
    switch (key.key) {
    case Key::character:
        // Control characters are refused and leave the selection as it is; the dialog may have a
        // use for them.
        if (key.ctrl || key.ch < 0x20 || key.ch == 0x7F) return false;
        // Just behind the one character that will be the whole text. It needs no length check,
        // being a few bytes at most.
        edit.edit_cursor = 1;
        input_edit_text(dialog.id, edit.tmpl.id, utf8(key.ch));
        return true;
    case Key::backspace:
    case Key::del:
        edit.edit_cursor = 0;
        input_edit_text(dialog.id, edit.tmpl.id, std::string());
        return true;
    case Key::left:
    case Key::home: edit.edit_cursor = 0; break;
    case Key::right:
    case Key::end: edit.edit_cursor = -1; break;
    default: return false;
    }
    // Reached by the cursor keys alone. The text has not changed, so the program is not told.
    edit.edit_selected = false;
    return true;
}

bool InputHandler::edit_key(Dialog& dialog, ControlState& edit, const KeyEvent& key) {
    if (edit.edit_selected) return selected_edit_key(dialog, edit, key);
    // The cursor counts units while the string is edited in bytes; each unit's offset and length
    // lead from one to the other.
    const std::vector<Unit> u = units(edit.text);
    const int n = static_cast<int>(u.size());
    const int cursor = edit_cursor(edit);
    // A cursor at the end has no unit of its own and maps to the text's size in bytes.
    auto offset_of = [&](int unit) { return unit < n ? u[static_cast<std::size_t>(unit)].offset : edit.text.size(); };
    // The edit is made on a copy and handed over whole to input_edit_text.
    std::string text = edit.text;
    int new_cursor = cursor;
    switch (key.key) {
    case Key::character: {
        if (key.ctrl || key.ch < 0x20 || key.ch == 0x7F) return false;
        const std::string add = utf8(key.ch);
        // A two-byte letter typed after 254 bytes would make 256 and is refused. The key still
        // counts as handled, so it does not go on to the dialog.
        if (static_cast<int>(text.size() + add.size()) > k_max_text_bytes) {
            kit_beep();
            return true;
        }
        text.insert(offset_of(cursor), add);
        new_cursor = cursor + 1;
        break;
    }
    case Key::backspace:
        // Used up even with nothing to delete; passed on, it would reach the program as key 8.
        if (cursor == 0) return true;
        // Removes the whole unit before the cursor, so a character of several bytes is never cut
        // in two.
        text.erase(offset_of(cursor - 1), u[static_cast<std::size_t>(cursor - 1)].length);
        new_cursor = cursor - 1;
        break;
    case Key::del:
        if (cursor >= n) return true;
        text.erase(offset_of(cursor), u[static_cast<std::size_t>(cursor)].length);
        break;
    // The cursor keys stop at both ends and are still used up, so Left at the start does not move
    // the focus out of the field.
    case Key::left: edit.edit_cursor = std::max(0, cursor - 1); return true;
    case Key::right: edit.edit_cursor = std::min(n, cursor + 1); return true;
    case Key::home: edit.edit_cursor = 0; return true;
    case Key::end: edit.edit_cursor = n; return true;
    default: return false;
    }
    // Set before the call, whose callback may close the dialog.
    edit.edit_cursor = new_cursor;
    input_edit_text(dialog.id, edit.tmpl.id, text);
    return true;
}

// Serves the requests left in show_row. It has to be done here because the number of rows in view
// depends on the terminal's size. Each request is cleared once served, so the user can scroll away
// afterwards.
void InputHandler::show_requested_rows() {
    for (Dialog* d : dialog_stack()) {
        for (ControlState& c : d->controls) {
            if (c.tmpl.kind != ControlKind::list || c.show_row < 0) continue;
            bring_into_view(c, c.show_row, std::max(1, rect_of(*d, c).height));
            c.show_row = -1;
        }
    }
}

// The movement keys move the caret and the view but leave the selection alone; Space passes the
// caret row on as a click.
bool InputHandler::list_key(Dialog& dialog, ControlState& list, const KeyEvent& key) {
    const int n = static_cast<int>(list.rows.size());
    const int height = std::max(1, rect_of(dialog, list).height);
    const int caret = effective_caret(list);
    int target = caret;
    switch (key.key) {
    case Key::up: target = caret - 1; break;
    case Key::down: target = caret + 1; break;
    case Key::page_up: target = caret - height; break;
    case Key::page_down: target = caret + height; break;
    case Key::home: target = 0; break;
    case Key::end: target = n - 1; break;
    case Key::character:
        if (key.ch != U' ' || key.ctrl) return false;
        if (n > 0) {
            // The caret in effect may not be stored yet, as caret_row starts at -1.
            list.caret_row = caret;
            input_list_click(dialog.id, list.tmpl.id, caret, false);
        }
        return true;
    default: return false;
    }
    // An empty list uses up the movement keys without doing anything; it would also give clamp an
    // upper bound of -1, below its lower one.
    if (n == 0) return true;
    // Steps beyond either end stop there: Page Up from row 4 in a height of 10 aims at -6 and
    // lands on 0.
    list.caret_row = std::clamp(target, 0, n - 1);
    bring_into_view(list, list.caret_row, height);
    return true;
}

// ---- menus

bool InputHandler::open_menu(int title) {
    // A refusal leaves the menu as it was, open or closed, and the caller decides whether to beep.
    if (modal_depth() > 0 || !title_usable(title)) return false;
    m_menu.open = true;
    m_menu.title = title;
    m_menu.item = first_usable_item(title);
    return true;
}

// Goes round the bar past the titles that cannot be used. The last turn comes back to the present
// title, so with no other usable one the same menu opens again.
void InputHandler::move_title(int step) {
    const int n = static_cast<int>(bar().size());
    for (int k = 1; k <= n; ++k) {
        const int t = ((m_menu.title + step * k) % n + n) % n;
        if (title_usable(t)) {
            open_menu(t);
            return;
        }
    }
}

void InputHandler::move_item(int step) {
    if (!is_popup(m_menu.title)) return;
    const auto& items = bar()[static_cast<std::size_t>(m_menu.title)].items;
    const int n = static_cast<int>(items.size());
    // With nothing highlighted the start lies just outside the list: stepping down from -1 tries
    // item 0 first, stepping up from n tries n - 1.
    const int from = m_menu.item < 0 ? (step > 0 ? -1 : n) : m_menu.item;
    for (int k = 1; k <= n; ++k) {
        const int i = ((from + step * k) % n + n) % n;
        if (menu_item_usable(items[static_cast<std::size_t>(i)])) {
            m_menu.item = i;
            return;
        }
    }
}

// The menu is closed before the command runs, because the command may open a dialog and take input
// before it returns.
void InputHandler::choose(int command) {
    close_menu();
    input_menu(command);
}

void InputHandler::menu_key(const KeyEvent& key) {
    // open_menu marks the menu open only with a title that title_usable has accepted, so the index
    // is in range.
    const auto& title = bar()[static_cast<std::size_t>(m_menu.title)];
    switch (key.key) {
    case Key::escape: close_menu(); return;
    case Key::function:
        // F10 closes the menu it opens; other function keys are swallowed while it is open.
        if (key.function == 10) close_menu();
        return;
    case Key::left: move_title(-1); return;
    case Key::right: move_title(1); return;
    case Key::up: move_item(-1); return;
    case Key::down: move_item(1); return;
    case Key::enter:
        if (!title.is_popup()) choose(title.command);
        else if (m_menu.item >= 0) choose(title.items[static_cast<std::size_t>(m_menu.item)].command);
        else kit_beep();
        return;
    case Key::character: {
        const char32_t letter = fold_case(key.ch);
        // The open menu's own letters come before those of the titles. Alt is not looked at, so a
        // letter works with or without it. A match that is grayed beeps and ends the search.
        for (const auto& item : title.items) {
            if (item.command == 0 || parse_label(item.text).key != letter) continue;
            if (menu_item_usable(item)) choose(item.command);
            else kit_beep();
            return;
        }
        for (const TitleSpot& s : title_spots(m_width))
            if (s.label.key == letter && open_menu(s.index)) return;
        kit_beep();
        return;
    }
    default: return;
    }
}

// ---- mouse

void InputHandler::menu_mouse(const MouseEvent& mouse) {
    // Also called with no menu open, for a click on the bar; mouse() then sets the title to -1.
    if (mouse.row == 0) {
        for (const TitleSpot& s : title_spots(m_width)) {
            if (mouse.col < s.col || mouse.col >= s.col + s.width) continue;
            // A second click on the open title closes it. A title without a drop-down runs its
            // command at once, and one that cannot be used leaves the present menu open.
            if (s.index == m_menu.title) close_menu();
            else if (!is_popup(s.index)) choose(bar()[static_cast<std::size_t>(s.index)].command);
            else open_menu(s.index);
            return;
        }
        close_menu();
        return;
    }
    if (is_popup(m_menu.title)) {
        for (const TitleSpot& s : title_spots(m_width)) {
            if (s.index != m_menu.title) continue;
            const CellRect r = dropdown_rect(s, m_width, m_height);
            if (!r.contains(mouse.col, mouse.row)) break;
            // Undoes the row count of draw_dropdown: with the frame's top at row 1, a click in row
            // 4 means item 2. The top line gives -1.
            const int i = mouse.row - r.row - 1;
            const auto& items = bar()[static_cast<std::size_t>(s.index)].items;
            if (i >= 0 && i < static_cast<int>(items.size()) && menu_item_usable(items[static_cast<std::size_t>(i)]))
                choose(items[static_cast<std::size_t>(i)].command);
            // A click inside the drop-down that hits no usable item leaves the menu open; one
            // outside it closes the menu.
            return;
        }
    }
    close_menu();
}

void InputHandler::dialog_mouse(Dialog& dialog, const MouseEvent& mouse) {
    if (!dialog.enabled) return;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        ControlState& c = dialog.controls[i];
        const CellRect r = rect_of(dialog, c);
        if (!focusable(c) || !r.contains(mouse.col, mouse.row)) continue;
        const int height = std::max(1, r.height);
        // The wheel acts on the list under the pointer and moves neither focus nor caret. Over
        // another control it does nothing.
        if (mouse.kind == MouseKind::wheel_up || mouse.kind == MouseKind::wheel_down) {
            if (c.tmpl.kind == ControlKind::list)
                scroll_list(c, height, mouse.kind == MouseKind::wheel_up ? -k_wheel_rows : k_wheel_rows);
            return;
        }
        set_focus(dialog, static_cast<int>(i));
        switch (c.tmpl.kind) {
        case ControlKind::edit: {
            // Moving the focus into an edit field selects its whole text, and the click is meant
            // to place the cursor instead.
            c.edit_selected = false;
            const int n = static_cast<int>(units(c.text).size());
            // Adds the cells scrolled off at the left: with offset 5, a click 3 cells into the
            // field gives 8. A click behind the text puts the cursor at its end.
            c.edit_cursor = std::clamp(edit_offset(c, r.width, true) + mouse.col - r.col, 0, n);
            return;
        }
        case ControlKind::list: {
            if (list_scrolls(c, r) && mouse.col == r.right() - 1) {
                // The first and last cells are the arrows and scroll by one row. Between them the
                // upper half pages up and the lower half down, wherever the thumb is: in a height
                // of 10, the cell at 3 pages up and the one at 6 down.
                const int delta = mouse.row == r.row               ? -1
                                  : mouse.row == r.bottom() - 1    ? 1
                                  : mouse.row - r.row < height / 2 ? -height
                                                                   : height;
                scroll_list(c, height, delta);
                return;
            }
            const int row = c.top_row + mouse.row - r.row;
            // A click below the last entry gives the list the focus and nothing else.
            if (row < 0 || row >= static_cast<int>(c.rows.size())) return;
            c.caret_row = row;
            input_list_click(dialog.id, c.tmpl.id, row, mouse.kind == MouseKind::double_click);
            return;
        }
        // Buttons clicked with the mouse take the focus first, unlike those pressed by their
        // letter in activate.
        default: click(dialog.id, c.tmpl.id); return;
        }
    }
}

void InputHandler::mouse(const MouseEvent& mouse) {
    if (m_menu.open && modal_depth() > 0) close_menu();
    const bool wheel = mouse.kind == MouseKind::wheel_up || mouse.kind == MouseKind::wheel_down;
    if (m_menu.open) {
        // While a menu is open the wheel is dropped, so the lists behind it do not scroll.
        if (!wheel) menu_mouse(mouse);
        return;
    }
    if (mouse.row == 0 && !wheel) {
        if (modal_depth() > 0) {
            kit_beep();
            return;
        }
        // Forgets the title that was open last. Otherwise menu_mouse would take a click on it for
        // one that closes the menu, and it would not open again.
        m_menu.title = -1;
        menu_mouse(mouse);
        return;
    }
    Dialog* top = top_dialog();
    if (!top) return;
    // Only the top dialog takes the mouse. A click elsewhere, even on a dialog below it, does
    // nothing, with a beep if the top one is modal.
    if (!dialog_frame(top->tmpl, m_width, m_height).contains(mouse.col, mouse.row)) {
        if (top->modal && !wheel) kit_beep();
        return;
    }
    dialog_mouse(*top, mouse);
}

}  // namespace cfy::kit::term
