/*
 * Connects the program's layers by filling tables of function hooks, so that the core and transfer
 * code can reach the screens, the modem and the remote file system through them. It makes no
 * connection itself; the hooks run later, when something calls them. Both the hook table and the
 * link calls are shared objects changed in place.
 */
#include "app/install.h"

#include "core/shell_hooks.h"
#include "fs/hostfs.h"
#include "fs/remotefs.h"
#include "link/modem.h"
#include "link/progress.h"
#include "platform/kit/kit.h"
#include "screens/answer_status.h"
#include "screens/control_screen.h"
#include "screens/display_options.h"
#include "screens/fast_open.h"
#include "screens/file_control_options.h"
#include "screens/link_screen.h"
#include "screens/set_communications.h"
#include "screens/terminal.h"
#include "screens/trace_options.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_engine.h"

namespace cfy::app {

// Must run before a caller sets hooks of its own, since it overwrites them: session_begin installs
// its status poll after this call for that reason.
void install_program() {
    core::ShellHooks& h = core::shell_hooks();
    // Starting from an empty table leaves any hook not set below at its default, even when an
    // earlier call had set it.
    h = core::ShellHooks{};
    h.open_set_translators = [] {
        // Select Files takes the new choice at once rather than at the next transfer.
        if (xfer::openSetTranslators())
            if (kit::WindowId w = xfer::select_files_window()) kit::kit_dialog_event(w, xfer::k_event_display_changed);
    };
    h.connect_control = xfer::connect_control;
    h.end_control_connection = xfer::end_control_connection;
    h.right_pane_local = xfer::right_pane_local;
    // Answer mode serves the remote from the PC's own request, the left one.
    h.connect_answer = [] { screens::answer_connect(xfer::left_request()); };
    h.end_answer_connection = fs::host_end_connection;
    // The link error is read at each call, so the answer follows the state of the moment and not
    // that of installation.
    h.remote_link_failed = [] { return fs::remotefs_state().linkError != 0; };
    screens::install_host_screen();
    xfer::install_transfer_screen();
    xfer::LinkCalls& calls = xfer::link_calls();
    // The result is converted to int, the form in which this call hands it back to the transfer
    // code.
    calls.remote_request = [](fs::FsRequest& r) { return static_cast<int>(fs::remotefs_Request(r)); };
    calls.close_modem_dialog = link::conndlg_close;
    calls.close_terminal = [] {
        // The close is skipped when no terminal is active, so it can be asked for without checking
        // first.
        if (screens::term_active()) screens::term_close();
    };
    calls.modem_reported = [](int code) { return link::mdmreported(code); };
    h.open_display_options = [] { screens::display_options_open(); };
    h.open_file_control = [] { screens::file_control_open(); };
    h.open_fast_open = [] { screens::fast_open_open(); };
    h.open_trace_options = [] { screens::trace_options_open(); };
    h.open_set_communications = [] { screens::set_communications_open(); };
    xfer::set_status_poll(link::poll_Status);
    screens::install_link_screen();
    // The dialling terminal takes the main window; the Control screen steps aside meanwhile.
    screens::terminal_state().control_screen = [](bool shown) {
        kit::kit_show_window(screens::control_screen_state().control_Window, shown);
    };
}

}  // namespace cfy::app
