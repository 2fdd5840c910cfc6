// Turns keys and mouse clicks into the kit's events: focus moves, button presses, list
// selections, edit changes, menu commands and character events. Only the top dialog takes
// input, and none while it is disabled; with no dialog open, keys go to the main window.
#pragma once

#include "platform/kit/kit.h"
#include "platform/kit/model.h"
#include "platform/kit/term_draw.h"

namespace cfy::kit::term {

enum class Key {
    none,
    character,
    enter,
    tab,
    backtab,
    escape,
    backspace,
    del,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    function,
};

struct KeyEvent {
    Key key = Key::none;
    char32_t ch = 0;   // Key::character
    int function = 0;  // Key::function: 1 for F1
    bool alt = false;
    bool shift = false;
    bool ctrl = false;  // a control character (Ctrl+letter)
    static KeyEvent of(Key key) { return KeyEvent{key}; }
    static KeyEvent character(char32_t ch) { return KeyEvent{Key::character, ch}; }
    static KeyEvent alt_letter(char32_t ch) { return KeyEvent{Key::character, ch, 0, true}; }
    static KeyEvent function_key(int n, bool alt = false) { return KeyEvent{Key::function, 0, n, alt}; }
    static KeyEvent control(char32_t ch) { return KeyEvent{Key::character, ch, 0, false, false, true}; }
};

enum class MouseKind { click, double_click, wheel_up, wheel_down };

struct MouseEvent {
    int col = 0;
    int row = 0;
    MouseKind kind = MouseKind::click;
};

// Kit key codes.
inline constexpr int k_key_function_base = 330;  // F1 is 331
// The kit's character event for a key; false when the key has none.
[[nodiscard]] bool kit_key(const KeyEvent& key, EventRecord& record);

class InputHandler {
public:
    void resize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void key(const KeyEvent& key);
    void mouse(const MouseEvent& mouse);
    // Scrolls the lists that the program asked to show a row (kit_list_show); before drawing.
    void show_requested_rows();
    [[nodiscard]] const MenuView& menu() const { return m_menu; }
    void close_menu() { m_menu = MenuView{}; }

private:
    bool accelerator(const KeyEvent& key);
    void main_key(const KeyEvent& key);
    void dialog_key(Dialog& dialog, const KeyEvent& key);
    void alt_letter(Dialog* dialog, const KeyEvent& key);
    bool edit_key(Dialog& dialog, ControlState& edit, const KeyEvent& key);
    bool selected_edit_key(Dialog& dialog, ControlState& edit, const KeyEvent& key);
    bool list_key(Dialog& dialog, ControlState& list, const KeyEvent& key);
    void press_enter(Dialog& dialog, int focus);
    void activate(Dialog& dialog, int index);
    void menu_key(const KeyEvent& key);
    bool open_menu(int title);
    void move_title(int step);
    void move_item(int step);
    void choose(int command);
    void menu_mouse(const MouseEvent& mouse);
    void dialog_mouse(Dialog& dialog, const MouseEvent& mouse);
    [[nodiscard]] CellRect rect_of(const Dialog& dialog, const ControlState& control) const;

    int m_width = 80;
    int m_height = 25;
    MenuView m_menu;
};

}  // namespace cfy::kit::term
