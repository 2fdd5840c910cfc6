// The GUI kit interface: dialogs built from resource templates, their controls,
// menus, message boxes, the main window and the one event loop. The program sees only
// these functions; a backend (headless for tests, terminal for people) supplies input
// and draws the model that this layer keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::kit {

using WindowId = std::int32_t;  // 0 is no window
inline constexpr WindowId k_main_window = 1;

inline constexpr int k_kind_modal = 6;
inline constexpr int k_kind_modeless = 7;

// Dialog events besides control ids and program-defined numbers (>= 1000).
inline constexpr int k_event_init = 0;
inline constexpr int k_event_ok = 1;
inline constexpr int k_event_cancel = 2;
inline constexpr int k_event_icon = 9001;
inline constexpr int k_event_activate = 9002;
inline constexpr int k_event_close = 9003;
inline constexpr int k_event_char = 9004;

// Key codes of character events: below 256 characters, then function keys.
inline constexpr int k_key_f1 = 331;
inline constexpr int k_key_accept = 371;  // terminal accept (Alt+A)
inline constexpr int k_key_cancel = 394;  // terminal cancel (Alt+X)

// What a control event reports.
enum class ControlAction { clicked, selection_changed, double_clicked, text_changed, focus_gained, focus_lost };

// Kinds of main-window events delivered to the application's task handler.
enum class MainEventKind { character, update, command, quit, mouse, activate, scroll, close, size, font, control };

struct EventRecord {
    WindowId window = 0;
    MainEventKind kind = MainEventKind::control;  // for main-window events
    int key = 0;                                  // character events
    bool shift = false;
    bool control = false;
    int command = 0;     // command events
    bool query = false;  // quit events: asks for consent
    int control_id = 0;  // control events
    ControlAction action = ControlAction::clicked;
};

// A dialog callback: returns 1 to keep the dialog open, 0 to close it (ignored for
// activate and close events).
using DialogCallback = std::function<int(int event, EventRecord& record)>;

// The application's side of the loop, called by the kit.
struct AppHooks {
    std::function<int()> startup;                                  // after the main window exists
    std::function<void(WindowId, const EventRecord&)> task_event;  // main-window events
    std::function<void()> cleanup;                                 // once, when the program ends
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// xvterrno values.
inline constexpr int k_err_memory = 1;
inline constexpr int k_err_resource = 2;
inline constexpr int k_err_invalid = 3;
inline constexpr int k_err_argument = 4;
inline constexpr int k_err_io = 5;
inline constexpr int k_err_not_found = 6;
[[nodiscard]] int xvterrno();

// ---- dialogs
// Opens dialog `resource` from its template. Modal: returns once it has closed.
// Returns 1, or 0 with xvterrno set (no template, or already open).
int kit_open_dialog(int kind, int resource, DialogCallback callback);
// Delivers the close event to the dialog's callback, then destroys it (after any
// callback of it that is running has returned).
void kit_close_window(WindowId window);
void kit_bring_to_front(WindowId window);
void kit_enable_window(WindowId window, bool on);
void kit_show_window(WindowId window, bool on);
void kit_set_title(WindowId window, std::string_view title);
[[nodiscard]] std::string kit_get_title(WindowId window);
// Delivers a program-defined event to the dialog's callback; 0 when it is not open.
int kit_dialog_event(WindowId window, int event);
[[nodiscard]] WindowId kit_find_dialog(int resource);  // 0 when not open
[[nodiscard]] bool kit_window_open(WindowId window);

// ---- controls (of an open dialog)
void kit_set_control_text(WindowId window, int id, std::string_view text);
[[nodiscard]] std::string kit_get_control_text(WindowId window, int id);  // at most 255 bytes
void kit_set_check(WindowId window, int id, bool on);
[[nodiscard]] bool kit_get_check(WindowId window, int id);
// Checks `id` and clears every other radio button of the group first..last.
void kit_set_radio(WindowId window, int first, int last, int id);
void kit_enable_control(WindowId window, int id, bool on);
void kit_show_control(WindowId window, int id, bool on);
void kit_set_focus(WindowId window, int id);
// Selects the whole text of an edit field, so that what is typed next replaces it. Setting
// the text ends the selection.
void kit_select_edit_text(WindowId window, int id);

// ---- list boxes; several rows may be selected
void kit_list_clear(WindowId window, int id);
int kit_list_add(WindowId window, int id, int position, std::string_view text);  // -1 appends
int kit_list_add(WindowId window, int id, int position, const std::vector<std::string>& texts);
void kit_list_select(WindowId window, int id, int index, bool on);
[[nodiscard]] int kit_list_first_selected(WindowId window, int id);  // -1 for none
[[nodiscard]] int kit_list_selected_count(WindowId window, int id);
[[nodiscard]] int kit_list_count(WindowId window, int id);
[[nodiscard]] std::string kit_list_text(WindowId window, int id, int index);
[[nodiscard]] bool kit_list_is_selected(WindowId window, int id, int index);
// Scrolls the list so that row `index` is in view the next time it is drawn.
void kit_list_show(WindowId window, int id, int index);
void kit_list_freeze(WindowId window, int id);
void kit_list_thaw(WindowId window, int id);

// ---- string lists built from resource texts: nothing if one text is missing
[[nodiscard]] bool kit_text_list(int first, int last, std::vector<std::string>& out);

// ---- texts, beeps and boxes
[[nodiscard]] bool load_text(int number, std::string& out);
void kit_beep();
void kit_error_box(std::string_view text);
void kit_note_box(std::string_view text);
// Returns 0 for the first button, 1 second, 2 third or Esc. An empty label hides its button.
int kit_ask_box(std::string_view first, std::string_view second, std::string_view third, std::string_view text);

// ---- menus: a command whose low byte is 0 is a whole drop-down menu
void kit_menu_enable(int command, bool on);
[[nodiscard]] bool kit_menu_enabled(int command);
void kit_menu_check(int command, bool on);
[[nodiscard]] bool kit_menu_checked(int command);

// ---- the loop
void kit_process_events();  // handles pending input once and returns
// Runs the application: startup, then the loop until it is terminated. Returns the exit code.
int kit_main(AppHooks hooks);
// Ends the application: appl_cleanup once start-up has completed, then the end of the loop
// (the terminal backend exits the process). `status` is the exit status, not 0 when an
// error ends the program. Callers return at once after calling it.
void kit_terminate(int status = 0);
[[nodiscard]] int kit_exit_status();
void kit_permit_quit();
// A termination signal (platform/signals.h) is handed to `handler` at the next turn of the
// event handling, on the one thread; none is handled while no handler is set.
void kit_on_signal(std::function<void(int signal)> handler);
[[nodiscard]] bool kit_terminated();
void kit_help();  // help topics

// ---- the main window: pixels map to cells at 8 x 12
[[nodiscard]] Rect kit_get_client_rect();
void kit_move_window(Rect rect);
void kit_fill_rect(Rect rect);
void kit_draw_text(int x, int y, std::string_view text);
[[nodiscard]] int kit_text_width(std::string_view text);
void kit_invalidate_main();  // asks for an update event of the main window

}  // namespace cfy::kit
