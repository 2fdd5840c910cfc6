/*
 * Drives the program's modeless main dialog. control_show opens or raises it, and control_event
 * then receives its events, keeps the mode in core::settings() in step with the list and passes
 * the larger actions on through the shell hooks. The window id is stored at init and cleared at
 * close, and the summary lines are written only while it is set. Those lines are rebuilt from the
 * settings after an event that may have changed them.
 */
#include "screens/control_screen.h"

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "platform/cformat.h"
#include "screens/dialogs.h"
#include "screens/menus.h"

namespace cfy::screens {

namespace {

constexpr int k_title1 = 16, k_title2 = 17, k_version = 14;
constexpr int k_remote_line = 8, k_via_line = 9, k_port_line = 10, k_dial_line = 11;
constexpr int k_set_comms = 4, k_mode_list = 6, k_connect = 1, k_exit = 7;
// Ctrl+T arrives as control character 20, T being the 20th letter.
constexpr int k_ctrl_t = 20;

// Built on first use and kept for the whole run, so the selected row carries over from one event
// to the next. control_screen_reset assigns a new list through the returned reference.
ChoiceList& mode_list() {
    static ChoiceList list(k_mode_list, 581, 582, {core::code(core::Mode::answer), core::code(core::Mode::control)},
                           "Mode");
    return list;
}

// The texts of a group start one above its base: index 0 under base 650 picks text 651. The order
// of `codes` must therefore match the order of the numbered texts.
std::string group_text(int base, const core::CodeList& codes, int value) {
    return core::getString(base + core::code_index(codes, value) + 1);
}

void title_lines(kit::WindowId w) {
    const std::pair<int, const char*> lines[] = {
        {k_title1, "Crossferry/PC"}, {k_title2, "for Windows"}, {k_version, core::k_version_text}};
    for (const auto& [id, text] : lines) {
        // pad_text edits the string it is given, so the constant text is copied first.
        std::string t = text;
        kit::kit_set_control_text(w, id, core::pad_text(t, 23, 1));
    }
    diag::trace_str("Version", core::k_version_text);
}

// Calling an empty std::function throws, so a hook that nobody installed is skipped instead.
void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// Reads the list once more, so the hook that runs matches the row selected at this moment. Every
// mode other than Answer takes the control hook.
void connect() {
    auto& s = control_screen_state();
    core::settings().mode = mode_list().read_as<core::Mode>(s.control_Window);
    if (core::settings().mode == core::k_mode_answer) call(core::shell_hooks().connect_answer);
    else call(core::shell_hooks().connect_control);
}

}  // namespace

ControlScreenState& control_screen_state() {
    static ControlScreenState s;
    return s;
}

// Only forgets the window id; a window that is still open is not closed here.
void control_screen_reset() {
    control_screen_state() = ControlScreenState{};
    mode_list() =
        ChoiceList(k_mode_list, 581, 582, {core::code(core::Mode::answer), core::code(core::Mode::control)}, "Mode");
}

// The order of the tests matters: Answer mode hides the rest, a direct link leaves both parts
// empty, and only then does the dial type count. Tone and pulse show the dial name and the phone
// number, mixed the number alone, manual the name alone, and script uses its own text 555.
std::string control_dial_line() {
    const core::Settings& s = core::settings();
    std::string dial = group_text(660, {1, 2, 3, 4, 5}, core::code(s.dial));
    std::string first, second;
    if (s.mode == core::k_mode_answer) {
        first = core::getString(667);
    } else if (s.via == core::k_via_direct) {
    } else if (s.dial == core::Dial::tone || s.dial == core::Dial::pulse) {
        first = dial;
        second = core::phone();
    } else if (s.dial == core::Dial::mixed) {
        first = core::phone();
    } else if (s.dial == core::Dial::manual) {
        first = dial;
    } else if (s.dial == core::Dial::script) {
        return cformat(core::getString(555), {core::phone()});
    }
    return cformat(core::getString(554), {first, second});
}

void control_settings_lines() {
    kit::WindowId w = control_screen_state().control_Window;
    if (!w) return;
    const core::Settings& s = core::settings();
    kit::kit_set_control_text(w, k_remote_line,
                              cformat(core::getString(551), {group_text(620, {2}, core::code(s.remote))}));
    kit::kit_set_control_text(w, k_via_line,
                              cformat(core::getString(552), {group_text(630, {1, 2, 3, 4}, core::code(s.via))}));
    std::string speed = group_text(650, {8, 7, 6, 5, 4, 3, 2, 1}, s.speed);
    core::trim_blanks(speed);
    kit::kit_set_control_text(w, k_port_line,
                              cformat(core::getString(553), {group_text(640, {1, 2, 3, 4}, s.port), speed}));
    kit::kit_set_control_text(w, k_dial_line, control_dial_line());
}

int control_show() {
    auto& s = control_screen_state();
    if (s.control_Window && kit::kit_window_open(s.control_Window)) {
        kit::kit_bring_to_front(s.control_Window);
        return 0;
    }
    if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_control_dialog, control_event))
        dialog_failed(core::k_control_dialog);
    menu_state(core::k_control_dialog);
    return 1;
}

int control_event(int event, kit::EventRecord& record) {
    auto& s = control_screen_state();
    switch (event) {
    case kit::k_event_init:
        // Must come first, because control_settings_lines takes the window from the state and
        // returns early while it is 0.
        s.control_Window = record.window;
        title_lines(s.control_Window);
        control_settings_lines();
        mode_list().fill(s.control_Window, core::settings().mode);
        return 1;
    case k_connect: connect(); return 1;
    // Cancel only beeps and leaves the screen open.
    case kit::k_event_cancel: kit::kit_beep(); return 1;
    case k_set_comms:
        call(core::shell_hooks().open_set_communications);
        // The hook may have changed the settings, so the summary is rebuilt once it returns.
        control_settings_lines();
        return 1;
    case k_mode_list:
        core::settings().mode = mode_list().read_as<core::Mode>(s.control_Window);
        // The dial line depends on the mode, so a new choice changes the summary too.
        control_settings_lines();
        menu_state(core::k_control_dialog);
        return 1;
    case k_exit:
        if (confirm_quit() == 1) {
            diag::comm_summary();
            kit::kit_terminate();
        }
        return 1;
    case kit::k_event_activate: return 1;
    case kit::k_event_close:
        s.control_Window = 0;
        kit::kit_terminate();
        return 1;
    case kit::k_event_char:
        // Needs Shift as well; without it the key is swallowed with no beep.
        if (record.key == k_ctrl_t) {
            if (record.shift && record.control) call(core::shell_hooks().open_trace_options);
        } else if (record.key == kit::k_key_f1) {
            kit::kit_help();
        } else {
            kit::kit_beep();
        }
        return 1;
    default: unexpected_event(core::k_control_dialog, event, record); return 1;
    }
}

}  // namespace cfy::screens
