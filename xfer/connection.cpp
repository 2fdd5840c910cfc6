#include "xfer/connection.h"

#include <utility>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "screens/control_screen.h"
#include "screens/dialogs.h"
#include "screens/menus.h"
#include "screens/modem_connection.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {

namespace {

constexpr int k_pc_fs_error_text = 805;
constexpr int k_remote_fs_error_text = 806;
constexpr int k_connected_text = 809;
constexpr int k_disconnected_text = 810;
constexpr int k_initiating_text = 811;
constexpr int k_disconnecting_text = 831;

constexpr int k_menu_remote_files = 1032;
constexpr int k_menu_local_files = 1033;

constexpr int k_beep_button = 1;
constexpr int k_cancel_button = 2;
constexpr int k_close_request = 1075;

struct ConnectionState {
    fs::FsRequest left;
    fs::FsRequest right;
    // The remote's request while the right pane shows the PC's disks.
    fs::FsRequest saved_right;
    bool connecting = false;
    kit::WindowId please_wait = 0;
    bool closing_please_wait = false;
    LinkCalls calls;
};

ConnectionState& state() {
    static ConnectionState s;
    return s;
}

void call(const std::function<void()>& f) {
    if (f) f();
}

bool control_mode() { return core::settings().mode == core::k_mode_control; }

void log_event(int text) { diag::log_line(core::getString(text), diag::k_log_event); }

void report_failure(int format, const fs::FsRequest& request) {
    const std::string text = cformat(core::getString(format), {request.fsError, diag::error_state().error_Text});
    kit::kit_beep();
    kit::kit_error_box(text);
    diag::log_line(text, diag::k_log_event);
}

void show_menu_checks(bool local) {
    kit::kit_menu_check(k_menu_local_files, local);
    kit::kit_menu_check(k_menu_remote_files, !local);
}

void enable_control_screen() {
    if (kit::WindowId control = screens::control_screen_state().control_Window) kit::kit_enable_window(control, true);
}

void close_progress_windows() {
    closePleaseWait();
    call(state().calls.close_modem_dialog);
    call(state().calls.close_terminal);
}

void close_left() {
    state().left.op = fs::FS_CLOSE;
    runLeftRequest();
}

void close_right() {
    state().right.op = fs::FS_CLOSE;
    runRightRequest();
    link::link_status().link_State = link::k_offline;
}

void close_sides() {
    close_right();
    close_left();
}

void log_end() {
    if (control_mode()) log_event(k_disconnected_text);
    diag::comm_summary();
}

// The PC side, then the remote; a failure closes what was opened.
bool open_sides() {
    ConnectionState& st = state();
    if (control_mode()) log_event(k_initiating_text);
    st.left.op = fs::FS_OPEN;
    if (!runLeftRequest()) return false;
    st.left.catalogueTail = st.left.catalogue.first();

    if (core::settings().via == core::k_via_direct) openPleaseWait();
    st.right.op = fs::FS_OPEN;
    if (!runRightRequest()) {
        close_left();
        return false;
    }
    link::link_status().link_State = link::k_online;
    st.right.catalogueTail = st.right.catalogue.first();
    if (control_mode()) log_event(k_connected_text);
    return true;
}

// The good-bye to a remote that may have gone: shown in the Modem Connection dialog,
// whose Stop or Esc ends the wait at once, and given only the tries of quitting. The
// Select Files screen and the menus take no input meanwhile: the wait lets events in.
void disconnect_remote() {
    link::LinkStatus& link = link::link_status();
    if (link.link_State == link::k_online) link.link_State = link::k_quitting;
    if (kit::WindowId select_files = select_files_window()) kit::kit_enable_window(select_files, false);
    screens::menu_state(core::k_please_wait_dialog);
    link::conndlg_open();
    link::conndlg_line(1, core::getString(k_disconnecting_text));
    close_right();
    link::conndlg_close();
}

// A remote request of the Select Files screen (a folder, the next volume): the screen and
// the menus take no input while it runs, so that a wait that lasts may show the Modem
// Connection dialog, whose Stop ends it.
void run_from_select_files(kit::WindowId select_files, const std::function<void()>& request) {
    link::LinkStatus& link = link::link_status();
    kit::kit_enable_window(select_files, false);
    screens::menu_state(core::k_please_wait_dialog);
    link.may_show_wait = true;
    request();
    link.may_show_wait = false;
    screens::menu_state(core::k_select_files_dialog);
    kit::kit_enable_window(select_files, true);
}

bool failed_start() {
    ConnectionState& st = state();
    st.connecting = false;
    screens::menu_state(core::k_control_dialog);
    close_progress_windows();
    enable_control_screen();
    return false;
}

// Settings that no longer fit the view send the user to Set Translators.
void check_translators() {
    if (translatorsValid()) return;
    transfer_flags().translatorsIncomplete = k_translators_unchecked;
    openSetTranslators();
    apply_settings_change();
}

// Closes the PC view of the right pane and puts the remote's request back.
// False when the view was not on.
bool restore_remote_request() {
    ConnectionState& st = state();
    TransferFlags& flags = transfer_flags();
    if (!flags.pcToPcMode) return false;
    st.right.op = fs::FS_CLOSE;
    runRightRequest();
    flags.pcToPcMode = false;
    show_menu_checks(false);
    show_select_files_titles();
    // The remote's lists replace what the local close kept (the volume list).
    st.right = std::exchange(st.saved_right, fs::FsRequest{});
    return true;
}

}  // namespace

LinkCalls& link_calls() { return state().calls; }
fs::FsRequest& left_request() { return state().left; }
fs::FsRequest& right_request() { return state().right; }
bool right_pane_local() { return transfer_flags().pcToPcMode; }

void clear_pc_to_pc_mode() {
    transfer_flags().pcToPcMode = false;
    show_menu_checks(false);
}

bool runLeftRequest() {
    fs::FsRequest& left = state().left;
    fs::localfs_Request(left);
    if (left.fsError == 0) return true;
    report_failure(k_pc_fs_error_text, left);
    return false;
}

bool runRightRequest() {
    ConnectionState& st = state();
    fs::FsRequest& right = st.right;
    const kit::WindowId select_files = select_files_window();
    if (transfer_flags().pcToPcMode) {
        fs::localfs_Request(right);
    } else if (st.calls.remote_request && select_files != 0 && right.op != fs::FS_CLOSE) {
        run_from_select_files(select_files, [&st, &right] { st.calls.remote_request(right); });
    } else if (st.calls.remote_request) {
        st.calls.remote_request(right);
    } else {
        diag::local_error(core::k_not_supported);
        right.fsError = core::k_not_supported;
    }
    if (right.fsError == 0) return true;
    const bool shown = st.calls.modem_reported && st.calls.modem_reported(right.fsError);
    if (right.fsError == core::k_cancelled || shown) return false;
    report_failure(k_remote_fs_error_text, right);
    return false;
}

void connect_control() {
    if (kit::WindowId control = screens::control_screen_state().control_Window) kit::kit_enable_window(control, false);
    connectAndSelect();
}

bool connectAndSelect() {
    ConnectionState& st = state();
    if (kit::WindowId select_files = select_files_window()) {
        kit::kit_bring_to_front(select_files);
        return false;
    }
    if (st.please_wait != 0 && kit::kit_window_open(st.please_wait)) {
        kit::kit_bring_to_front(st.please_wait);
        return false;
    }
    if (st.connecting) return false;
    st.connecting = true;
    if (!open_sides()) return failed_start();
    screens::menu_state(core::k_select_files_dialog);
    // Without the screen nothing could end the session: take it down again.
    if (!open_select_files()) {
        close_sides();
        return failed_start();
    }
    close_progress_windows();
    st.connecting = false;
    return true;
}

void endConnection() {
    restore_remote_request();
    disconnect_remote();
    close_left();
    release_select_files();
    screens::menu_state(core::k_control_dialog);
    enable_control_screen();
    log_end();
}

bool open_connection() {
    const bool opened = open_sides();
    close_progress_windows();
    return opened;
}

void close_connection() {
    close_sides();
    log_end();
}

void end_control_connection() {
    // Its close event ends the session.
    if (kit::WindowId select_files = select_files_window()) kit::kit_close_window(select_files);
}

void enterPcToPcMode() {
    ConnectionState& st = state();
    TransferFlags& flags = transfer_flags();
    if (flags.pcToPcMode) return;
    flags.pcToPcMode = true;
    show_menu_checks(true);
    show_select_files_titles();
    // The saved request holds the remote's lists from here on.
    st.saved_right = std::exchange(st.right, fs::FsRequest{});
    st.right.op = fs::FS_OPEN;
    if (runRightRequest()) st.right.catalogueTail = st.right.catalogue.first();
    rebuild_right_pane();
    check_translators();
}

void leavePcToPcMode() {
    if (!restore_remote_request()) return;
    fs::FsRequest& right = state().right;
    // A remote that lost its listing meanwhile has no folder to list again.
    if (right.pathTail != nullptr) {
        right.op = fs::FS_OPEN_FOLDER;
        right.arg = right.pathTail->id;
        runRightRequest();
    }
    rebuild_right_pane();
    check_translators();
}

void openPleaseWait() {
    ConnectionState& st = state();
    if (st.please_wait != 0 && kit::kit_window_open(st.please_wait)) {
        kit::kit_bring_to_front(st.please_wait);
        return;
    }
    screens::menu_state(core::k_please_wait_dialog);
    if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_please_wait_dialog, please_wait_event))
        screens::dialog_failed(core::k_please_wait_dialog);
}

void closePleaseWait() {
    ConnectionState& st = state();
    if (st.please_wait == 0) return;
    const kit::WindowId window = st.please_wait;
    st.closing_please_wait = true;
    kit::kit_close_window(window);
    st.closing_please_wait = false;
    st.please_wait = 0;
}

int please_wait_event(int event, kit::EventRecord& record) {
    ConnectionState& st = state();
    link::LinkStatus& link = link::link_status();
    switch (event) {
    case kit::k_event_init:
        st.please_wait = record.window;
        link.general_Status = link::StopRequest::none;
        return 1;
    case k_beep_button: kit::kit_beep(); return 1;
    case screens::k_please_wait_try_event:
        kit::kit_set_control_text(record.window, screens::k_please_wait_try_line, link.status_line_text);
        return 1;
    case k_cancel_button:
        link.general_Status = link::StopRequest::stop;
        link.status_Setter = core::k_control_dialog;
        return 1;
    case k_close_request:
    case kit::k_event_close:
        // Closing it at the end of a start is no stop request for what follows.
        if (st.closing_please_wait) {
            link.general_Status = link::StopRequest::none;
        } else {
            link.general_Status = link::StopRequest::window_closed;
            link.status_Setter = core::k_control_dialog;
        }
        st.please_wait = 0;
        return 0;
    default: screens::unexpected_event(core::k_please_wait_dialog, event, record); return 1;
    }
}

void connection_reset() { state() = ConnectionState{}; }

}  // namespace cfy::xfer
