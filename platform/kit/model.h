// The state the kit keeps for its backends: open dialogs with their controls, the menu,
// the main window's drawing. Backends read it to draw, and feed input back through the
// functions at the end, which run the callbacks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "resources/resources.h"

namespace cfy::kit {

struct ControlState {
    resources::ControlTemplate tmpl;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::string> rows;  // list boxes
    std::vector<bool> selected;     // list boxes, one flag per row
    int top_row = 0;                // first visible row, kept by the backend
    int caret_row = -1;             // list row the keyboard is on, -1 for none yet (backend)
    int show_row = -1;              // list row to scroll into view when next drawn, -1 for none
    int edit_cursor = -1;           // edit fields: cursor position in cells, -1 at the end (backend)
    bool edit_selected = false;     // edit fields: the whole text is selected
    int frozen = 0;
};

struct Dialog {
    WindowId id = 0;
    int resource = 0;
    bool modal = false;
    resources::DialogTemplate tmpl;
    DialogCallback callback;
    std::vector<ControlState> controls;
    bool enabled = true;
    bool shown = true;     // a hidden dialog is neither drawn nor given input
    bool closing = false;  // closed while one of its callbacks still runs
    int in_callback = 0;
    int focus = -1;  // index into controls, kept by the backend
    [[nodiscard]] ControlState* find(int control_id);
};

// Moves the focus to the control at `index`, as the keyboard and the opening of a dialog do
// (kit_set_focus only moves it). An edit field that receives it so has its whole text
// selected, so that what is typed replaces the value it holds; a click then places the
// cursor instead.
void move_focus(Dialog& dialog, int index);

// A line of text or a filled rectangle drawn in the main window, in pixels (8 x 12 a cell).
struct MainDrawing {
    std::vector<Rect> fills;
    std::map<std::pair<int, int>, std::string> texts;  // (y, x) -> text
    void clear() {
        fills.clear();
        texts.clear();
    }
};

struct MenuState {
    std::map<int, bool> enabled;
    std::map<int, bool> checked;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Waits up to timeout_ms for input (-1: until some arrives; 0: only what is pending)
    // and feeds what arrived through the input functions below.
    virtual void pump(int timeout_ms) = 0;
    virtual void beep() = 0;
    virtual void redraw() = 0;
    [[nodiscard]] virtual int text_width(std::string_view text) = 0;
    // The program has ended: leave the terminal as it was and end the process where the
    // backend owns one.
    virtual void terminated() = 0;
    // A box has been opened: kind 0 error, 1 note, 2 question.
    virtual void box_shown(int kind, const std::string& text) {
        (void)kind;
        (void)text;
    }
};

// The model, for backends.
[[nodiscard]] const std::vector<Dialog*>& dialog_stack();  // bottom to top
[[nodiscard]] Dialog* find_window(WindowId window);
[[nodiscard]] const MenuState& menu_state();
[[nodiscard]] const MainDrawing& main_drawing();
[[nodiscard]] Rect main_window_rect();
[[nodiscard]] int modal_depth();
// True inside kit_process_events, that is while a long operation waits and lets input in.
[[nodiscard]] bool processing_events();

// Installs the backend the kit runs on (not owned); tests install the headless one.
void set_backend(Backend* backend);
[[nodiscard]] Backend* backend();
// Forgets every dialog, the menu state and the main window (tests).
void reset();

// ---- input, fed by the backend
void input_control(WindowId window, int control_id, ControlAction action);
void input_list_click(WindowId window, int control_id, int row, bool double_click);
void input_edit_text(WindowId window, int control_id, const std::string& text);
void input_dialog_event(WindowId window, int event, const EventRecord& record);
void input_main_event(const EventRecord& record);
// A menu command chosen by the user; ignored when grayed. 271 and 5376 are the kit's own.
void input_menu(int command);
void input_close(WindowId window);

// Dialog numbers the kit builds itself.
inline constexpr int k_about_dialog = 9050;
inline constexpr int k_help_dialog = 9060;
inline constexpr int k_box_dialog = 9070;

}  // namespace cfy::kit
