#include "link/progress.h"

#include "core/texts.h"
#include "diag/trace.h"
#include "platform/cformat.h"
#include "core/settings.h"
#include "screens/dialogs.h"

namespace cfy::link {

namespace {

constexpr int k_stop_button = 4;
constexpr int k_no_button = 1;
constexpr int k_terminate_button = 4;
constexpr int k_line_event_base = 1000;
constexpr int k_forget_event = 1075;
constexpr int k_line_width = 53;
constexpr int k_try_text = 830;
constexpr int k_waiting_text = 832;

int terminate_dialog(int event, kit::EventRecord&) {
    switch (event) {
    case kit::k_event_init:
        kit::kit_beep();
        return 1;
    case k_no_button:
        link_status().general_Status = 0;
        return 0;
    case k_terminate_button:
        return 0;
    default:
        return 1;  // the blank button and cancel leave the question open
    }
}

void set_request(int value) {
    LinkStatus& s = link_status();
    s.general_Status = value;
    s.status_Setter = k_modem_dialog;
}

int modem_dialog(int event, kit::EventRecord& record) {
    LinkStatus& s = link_status();
    switch (event) {
    case kit::k_event_init:
        s.modem_window = record.window;
        s.general_Status = 0;
        s.stop_beeped = false;
        return 1;
    case kit::k_event_ok:
    case 20:
        kit::kit_beep();
        return 1;
    case kit::k_event_cancel:
    case k_stop_button:
        if (!s.stop_beeped) kit::kit_beep();
        s.stop_beeped = true;
        set_request(1);
        return 1;
    case k_line_event_base + 5:
    case k_line_event_base + 6:
    case k_line_event_base + 7:
        kit::kit_set_control_text(record.window, event - k_line_event_base, s.status_line_text);
        return 1;
    case k_forget_event:
        s.modem_window = 0;
        return 0;
    case kit::k_event_activate:
        return 1;
    case kit::k_event_close:
        set_request(2);
        s.modem_window = 0;
        return 1;
    case kit::k_event_char:
        if (record.key == kit::k_key_f1) kit::kit_help();
        else kit::kit_beep();
        return 1;
    default:
        screens::unexpected_event(k_modem_dialog, event, record);
        return 1;
    }
}

}  // namespace

LinkStatus& link_status() {
    static LinkStatus s;
    return s;
}

void progress_reset() { link_status() = LinkStatus{}; }

int poll_Status(int caller) {
    LinkStatus& s = link_status();
    kit::kit_process_events();
    if (s.general_Status == 0) kit::kit_process_events();
    if (s.general_Status == 0) return 0;
    if (s.link_State != k_offline && core::settings().mode == core::k_mode_answer) {
        if (!kit::kit_open_dialog(kit::k_kind_modal, k_terminate_dialog, terminate_dialog))
            screens::dialog_failed(k_terminate_dialog);
    }
    const int request = s.general_Status;
    if (request != 0)
        diag::trace_note(cformat("general_Status set to %d by %d, call from = %d", {request, s.status_Setter, caller}));
    s.general_Status = 0;
    return request;
}

void conndlg_open() {
    LinkStatus& s = link_status();
    if (s.modem_window != 0 && kit::kit_window_open(s.modem_window)) {
        kit::kit_bring_to_front(s.modem_window);
        return;
    }
    s.modem_window = 0;
    if (!kit::kit_open_dialog(kit::k_kind_modeless, k_modem_dialog, modem_dialog)) screens::dialog_failed(k_modem_dialog);
}

void conndlg_close() {
    LinkStatus& s = link_status();
    s.general_Status = 0;
    if (s.modem_window != 0) kit::kit_close_window(s.modem_window);
    s.modem_window = 0;
}

void conndlg_line(int line, std::string_view text) {
    LinkStatus& s = link_status();
    std::string padded(text);
    core::pad_text(padded, k_line_width, 1);
    s.status_line_text = padded;
    const int control = line == 1 ? 5 : line == 2 ? 6 : 7;
    if (s.modem_window != 0) kit::kit_dialog_event(s.modem_window, k_line_event_base + control);
    kit::kit_process_events();
    diag::trace_status(text);
}

void show_waiting() {
    conndlg_open();
    conndlg_line(1, core::getString(k_waiting_text));
}

void show_link_try(int attempt, int tries) {
    const std::string text = cformat(core::getString(k_try_text), {attempt, tries});
    diag::trace_status(text);
    const kit::WindowId please_wait = kit::kit_find_dialog(k_please_wait_dialog);
    if (please_wait == 0) return;
    link_status().status_line_text = text;
    kit::kit_dialog_event(please_wait, k_please_wait_try_event);
    kit::kit_process_events();
}

bool conndlg_is_open() {
    const LinkStatus& s = link_status();
    return s.modem_window != 0 && kit::kit_window_open(s.modem_window);
}

}  // namespace cfy::link
