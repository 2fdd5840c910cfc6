/*
 * Shows the progress of a connection in a modeless dialog and turns its Stop button or its closing
 * into a request in link::link_status(). Line texts travel through that same shared record: the
 * text is stored first, then an event tells the dialog which line to redraw. A separate modal
 * question lets the user withdraw the request. The stored window id is 0 while no dialog is known.
 */
#include "screens/modem_connection.h"

#include <string>

#include "core/resource_ids.h"
#include "core/texts.h"
#include "link/progress.h"
#include "screens/dialogs.h"

namespace cfy::screens {

namespace {

constexpr int k_stop_button = 4;
constexpr int k_no_button = 1;
// Same number as the Stop button, but the two belong to different dialogs with separate handlers.
constexpr int k_terminate_button = 4;
constexpr int k_line_event_base = 1000;
constexpr int k_forget_event = 1075;
constexpr int k_line_width = 53;

int terminate_dialog(int event, kit::EventRecord&) {
    switch (event) {
    case kit::k_event_init: kit::kit_beep(); return 1;
    // No withdraws the pending stop request, while Terminate closes the question and leaves the
    // request standing.
    case k_no_button: link::link_status().general_Status = link::StopRequest::none; return 0;
    case k_terminate_button: return 0;
    default: return 1;  // the blank button and cancel leave the question open
    }
}

void set_request(link::StopRequest value) {
    link::LinkStatus& s = link::link_status();
    s.general_Status = value;
    s.status_Setter = core::k_modem_connection_dialog;
}

int modem_dialog(int event, kit::EventRecord& record) {
    ModemConnectionState& d = modem_connection_state();
    switch (event) {
    case kit::k_event_init:
        d.window = record.window;
        // Clears a request left from an earlier connection, which would otherwise count against
        // this one.
        link::link_status().general_Status = link::StopRequest::none;
        d.stop_beeped = false;
        return 1;
    case kit::k_event_ok:
    case 20: kit::kit_beep(); return 1;
    case kit::k_event_cancel:
    case k_stop_button:
        // Only the first press since the dialog opened beeps, but every press sets the request
        // again.
        if (!d.stop_beeped) kit::kit_beep();
        d.stop_beeped = true;
        set_request(link::StopRequest::stop);
        return 1;
    case k_line_event_base + 5:
    case k_line_event_base + 6:
    case k_line_event_base + 7:
        // The event number carries the control: 1006 less the base 1000 is control 6.
        kit::kit_set_control_text(record.window, event - k_line_event_base, link::link_status().status_line_text);
        return 1;
    case k_forget_event: d.window = 0; return 0;
    case kit::k_event_activate: return 1;
    case kit::k_event_close:
        // Recorded as a value of its own, so the link can tell a closed window from a pressed
        // Stop.
        set_request(link::StopRequest::window_closed);
        d.window = 0;
        return 1;
    case kit::k_event_char:
        if (record.key == kit::k_key_f1) kit::kit_help();
        else kit::kit_beep();
        return 1;
    default: unexpected_event(core::k_modem_connection_dialog, event, record); return 1;
    }
}

}  // namespace

ModemConnectionState& modem_connection_state() {
    static ModemConnectionState s;
    return s;
}

void modem_connection_reset() { modem_connection_state() = ModemConnectionState{}; }

void confirm_terminate() {
    if (!kit::kit_open_dialog(kit::k_kind_modal, core::k_terminate_dialog, terminate_dialog))
        dialog_failed(core::k_terminate_dialog);
}

void modem_connection_open() {
    ModemConnectionState& d = modem_connection_state();
    if (d.window != 0 && kit::kit_window_open(d.window)) {
        kit::kit_bring_to_front(d.window);
        return;
    }
    // Drops the id of a window that is no longer open, so a failed opening leaves 0 and not a
    // stale id.
    d.window = 0;
    if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_modem_connection_dialog, modem_dialog))
        dialog_failed(core::k_modem_connection_dialog);
}

void modem_connection_close() {
    ModemConnectionState& d = modem_connection_state();
    if (d.window != 0) kit::kit_close_window(d.window);
    d.window = 0;
}

bool modem_connection_is_open() {
    const ModemConnectionState& d = modem_connection_state();
    return d.window != 0 && kit::kit_window_open(d.window);
}

void modem_connection_line(int line, std::string_view text) {
    std::string padded(text);
    core::pad_text(padded, k_line_width, 1);
    link::link_status().status_line_text = padded;
    const int control = line == 1 ? 5 : line == 2 ? 6 : 7;
    if (const kit::WindowId w = modem_connection_state().window; w != 0)
        kit::kit_dialog_event(w, k_line_event_base + control);
}

void please_wait_try(std::string_view text) {
    const kit::WindowId please_wait = kit::kit_find_dialog(core::k_please_wait_dialog);
    if (please_wait == 0) return;
    // Must be set before the event, which carries only a number and no text.
    link::link_status().status_line_text = text;
    kit::kit_dialog_event(please_wait, k_please_wait_try_event);
    // Lets waiting events run before control goes back to the link.
    kit::kit_process_events();
}

}  // namespace cfy::screens
