/*
 * Connects the link code to the dialogs by filling its table of callbacks. For dialling through a
 * terminal, the link opens the terminal, marks it ready and asks for the user's answer through the
 * shared terminal state.
 */
#include "screens/link_screen.h"

#include "core/resource_ids.h"
#include "link/link_screen.h"
#include "platform/kit/kit.h"
#include "screens/modem_connection.h"
#include "screens/terminal.h"

namespace cfy::screens {

namespace {

// The state is set before term_open, so the terminal opens with it in place. A scripted one starts
// not ready and waits for dial_terminal_ready; a manual one is ready at once.
void open_dial_terminal(bool scripted) {
    TerminalState& t = terminal_state();
    t.term_ready = !scripted;
    t.term_state = k_term_waiting;
    term_open(scripted ? k_term_script : k_term_manual);
}

void dial_terminal_ready() {
    terminal_state().term_ready = true;
    term_redraw();
}

// The user's decision comes first, so it still counts after the terminal has gone inactive.
// Without a decision, an inactive terminal is reported as closed.
link::TerminalAnswer dial_terminal_answer() {
    const TerminalState& t = terminal_state();
    switch (t.term_state) {
    case k_term_accepted: return link::TerminalAnswer::accepted;
    case k_term_cancelled: return link::TerminalAnswer::cancelled;
    default: return t.active ? link::TerminalAnswer::waiting : link::TerminalAnswer::closed;
    }
}

bool transfer_status_open() {
    return kit::kit_find_dialog(core::k_please_wait_dialog) != 0 ||
           kit::kit_find_dialog(core::k_conversion_status_dialog) != 0;
}

bool transfer_running() { return kit::kit_find_dialog(core::k_conversion_status_dialog) != 0; }

}  // namespace

void install_link_screen() {
    // Assigns the whole table, so no callback from an earlier installation survives.
    link::link_screen() = link::LinkScreen{
        .confirm_terminate = confirm_terminate,
        .open_wait = modem_connection_open,
        .close_wait = modem_connection_close,
        .wait_open = modem_connection_is_open,
        .show_status_line = modem_connection_line,
        .show_link_try = please_wait_try,
        .count_link_try = {},  // the screens show the try in the Please Wait line
        .transfer_status_open = transfer_status_open,
        .transfer_running = transfer_running,
        .error_box = kit::kit_error_box,
        .open_terminal = open_dial_terminal,
        .terminal_put = term_put,
        .terminal_ready = dial_terminal_ready,
        .terminal_answer = dial_terminal_answer,
    };
}

}  // namespace cfy::screens
