/*
 * Connects the program to the kit through three hooks: start-up, one event handler and clean-up.
 * Start-up opens the trace, applies the drive map, loads the settings and shows the control
 * screen; the flag it sets last decides whether later events are acted on or answered with a beep.
 * Accepted events go by kind to the keyboard code, the repaint or a command table, whose entries
 * mostly reach other screens through core::shell_hooks() or an event sent to a dialog. Menu exit
 * and signals both make the communication summary before asking the kit to terminate.
 */
#include "app/app.h"

#include <cstdlib>
#include <strings.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/localfs.h"
#include "link/comport.h"
#include "link/progress.h"
#include "platform/dos.h"
#include "screens/control_screen.h"
#include "screens/menus.h"
#include "screens/terminal.h"

namespace cfy::app {

namespace {

constexpr std::size_t k_options_max = 33;
constexpr int k_ctrl_t = 20;

// Calling an empty std::function throws, so a command whose screen has registered no hook quietly
// does nothing.
void call(const std::function<void()>& hook) {
    if (hook) hook();
}

void deliver_to_select_files(int event) {
    if (kit::WindowId w = kit::kit_find_dialog(core::k_select_files_dialog)) kit::kit_dialog_event(w, event);
}

// An unset hook counts as not local: 1032 then sends nothing, while 1033 sends 1206.
bool right_pane_local() {
    auto& hook = core::shell_hooks().right_pane_local;
    return hook && hook();
}

void exit_command() {
    if (screens::confirm_quit() != 1) return;
    diag::comm_summary();
    kit::kit_terminate();
}

// The commands the spine dispatches itself; 271 and 5376 never reach here (the kit's own).
const CommandEntry k_commands[] = {
    {263, [] { core::settings_write(); }},
    {268, exit_command},
    {519, [] { deliver_to_select_files(1202); }},
    {520, [] { deliver_to_select_files(1204); }},
    {769, [] { call(core::shell_hooks().open_set_translators); }},
    {1025, [] { call(core::shell_hooks().open_display_options); }},
    {1026, [] { call(core::shell_hooks().open_file_control); }},
    {1029, [] { call(core::shell_hooks().open_fast_open); }},
    {1032,
     [] {
         if (right_pane_local()) deliver_to_select_files(1207);
     }},
    {1033,
     [] {
         if (!right_pane_local()) deliver_to_select_files(1206);
     }},
};

// Key 20 and F1 are taken before the terminal sees them. Key 20 opens the trace options only with
// Shift and Control both held and is otherwise dropped.
void character_event(const kit::EventRecord& event) {
    if (event.key == k_ctrl_t) {
        if (event.shift && event.control) call(core::shell_hooks().open_trace_options);
        return;
    }
    if (event.key == kit::k_key_f1) {
        kit::kit_help();
        return;
    }
    if (screens::term_active()) {
        screens::term_key(event.key);
        return;
    }
    kit::kit_beep();
}

// A drive map the user got wrong is said once, clearly, and the good items are kept.
void report_drive_problems(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text = "CFY_DRIVES:";
    for (const auto& p : problems) {
        diag::trace_note("CFY_DRIVES " + p);
        text += "\n" + p;
    }
    kit::kit_note_box(text);
}

}  // namespace

AppState& app_state() {
    static AppState s;
    return s;
}

// Assigns in place, so references from app_state() stay valid; events beep again until the next
// start-up.
void app_reset() { app_state() = AppState{}; }

void trace_from_environment() {
    AppState& s = app_state();
    const char* trace = std::getenv("NVTRACE");
    if (trace && strcasecmp(trace, "ON") == 0) diag::trace_state().trace_On = true;
    const char* options = std::getenv("NVOPTIONS");
    // Longer text is cut, not refused: of 40 characters the first 33 stay.
    if (options) s.options_Text = std::string(options).substr(0, k_options_max);
    if (diag::trace_state().trace_On) diag::trace_open();
    diag::trace_level(2);
    if (!s.options_Text.empty()) diag::trace_str("OPTIONS Set", s.options_Text);
}

int app_startup() {
    AppState& s = app_state();
    // Comes before the drive map is read, so that the notes on bad drive items find the trace
    // already open.
    trace_from_environment();
    report_drive_problems(platform::dos_configure_from_environment());
    // A failed load leaves app_Ready false, and task_event goes on beeping.
    if (!core::settings_init()) return 1;
    kit::kit_move_window(kit::Rect{40, 80, 540, 347});
    screens::control_show();
    s.app_Ready = true;
    return 1;
}

void task_event(kit::WindowId window, const kit::EventRecord& event) {
    if (!app_state().app_Ready) {
        kit::kit_beep();
        return;
    }
    switch (event.kind) {
    case kit::MainEventKind::character: character_event(event); break;
    case kit::MainEventKind::update: update_window(window); break;
    case kit::MainEventKind::command: menu_command(event.command); break;
    case kit::MainEventKind::quit:
        if (event.query) kit::kit_permit_quit();
        else kit::kit_terminate();
        break;
    default: break;
    }
}

int menu_command(int command) {
    for (const auto& entry : k_commands) {
        if (entry.command == command) {
            entry.handler();
            // Reports that the command is known, even when its hook is unset and nothing happened.
            return 1;
        }
    }
    return 0;
}

void update_window(kit::WindowId window) {
    if (window != kit::k_main_window) {
        diag::trace_long("Update Undefined Window", static_cast<long>(window));
        return;
    }
    if (screens::term_active()) {
        screens::term_redraw();
        return;
    }
    kit::kit_fill_rect(kit::kit_get_client_rect());
}

void signal_quit(int) {
    auto& link = link::link_status();
    // The host's end of a call never unwinds, so it may run inside any wait. A Control
    // connection is not talked down from inside its transfer: the line goes with the
    // process, and the clean-up abandons an open receive.
    if (link.link_State != link::k_offline && core::settings().mode == core::k_mode_answer) {
        // Set before the hook runs, so that code called from it finds the link quitting rather
        // than in its earlier state.
        link.link_State = link::k_quitting;
        call(core::shell_hooks().end_answer_connection);
    }
    link.link_State = link::k_offline;
    diag::comm_summary();
    kit::kit_terminate();
}

void appl_cleanup() {
    diag::trace_note("appl_cleanup");
    // The open receive is abandoned first, while log and trace are still open; the line is shut
    // down last.
    fs::abandon_transfer_file();
    diag::log_close();
    diag::trace_close();
    link::comm_shutdown();
}

kit::AppHooks app_hooks() { return kit::AppHooks{app_startup, task_event, appl_cleanup}; }

}  // namespace cfy::app
