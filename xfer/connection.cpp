#include "xfer/connection.h"

#include <utility>

#include "diag/errors.h"
#include "core/texts.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "screens/control_screen.h"
#include "core/settings.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_flags.h"
#include "screens/menus.h"
#include "screens/modem_connection.h"
#include "screens/dialogs.h"
#include "core/resource_ids.h"

namespace cfy::xfer {

namespace {

constexpr int kPcFsErrorText = 805;
constexpr int kRemoteFsErrorText = 806;
constexpr int kConnectedText = 809;
constexpr int kDisconnectedText = 810;
constexpr int kInitiatingText = 811;
constexpr int kDisconnectingText = 831;


constexpr int kMenuRemoteFiles = 1032;
constexpr int kMenuLocalFiles = 1033;

constexpr int kBeepButton = 1;
constexpr int kCancelButton = 2;
constexpr int kCloseRequest = 1075;
constexpr int kStopRequested = 1;
constexpr int kWindowClosed = 2;

struct ConnectionState {
  fs::FsRequest left;
  fs::FsRequest right;
  // The remote's request while the right pane shows the PC's disks.
  fs::FsRequest savedRight;
  bool connecting = false;
  kit::WindowId pleaseWait = 0;
  bool closingPleaseWait = false;
  LinkCalls calls;
};

ConnectionState& state() {
  static ConnectionState s;
  return s;
}

void call(const std::function<void()>& f) {
  if (f) f();
}

bool controlMode() { return core::settings().mode == core::k_mode_control; }

void logEvent(int text) { diag::log_line(core::getString(text), diag::k_log_event); }

void reportFailure(int format, const fs::FsRequest& request) {
  const std::string text = cformat(core::getString(format), {request.fsError, diag::error_state().error_Text});
  kit::kit_beep();
  kit::kit_error_box(text);
  diag::log_line(text, diag::k_log_event);
}

void showMenuChecks(bool local) {
  kit::kit_menu_check(kMenuLocalFiles, local);
  kit::kit_menu_check(kMenuRemoteFiles, !local);
}

void enableControlScreen() {
  if (kit::WindowId control = screens::control_screen_state().control_Window)
    kit::kit_enable_window(control, true);
}

void closeProgressWindows() {
  closePleaseWait();
  call(state().calls.closeModemDialog);
  call(state().calls.closeTerminal);
}

void closeLeft() {
  state().left.op = fs::FS_CLOSE;
  runLeftRequest();
}

void closeRight() {
  state().right.op = fs::FS_CLOSE;
  runRightRequest();
  link::link_status().link_State = link::k_offline;
}

void closeSides() {
  closeRight();
  closeLeft();
}

void logEnd() {
  if (controlMode()) logEvent(kDisconnectedText);
  diag::comm_summary();
}

// The PC side, then the remote; a failure closes what was opened.
bool openSides() {
  ConnectionState& st = state();
  if (controlMode()) logEvent(kInitiatingText);
  st.left.op = fs::FS_OPEN;
  if (!runLeftRequest()) return false;
  st.left.catalogueTail = st.left.catalogue.first();

  if (core::settings().via == core::k_via_direct) openPleaseWait();
  st.right.op = fs::FS_OPEN;
  if (!runRightRequest()) {
    closeLeft();
    return false;
  }
  link::link_status().link_State = link::k_online;
  st.right.catalogueTail = st.right.catalogue.first();
  if (controlMode()) logEvent(kConnectedText);
  return true;
}

// The good-bye to a remote that may have gone: shown in the Modem Connection dialog,
// whose Stop or Esc ends the wait at once, and given only the tries of quitting. The
// Select Files screen and the menus take no input meanwhile: the wait lets events in.
void disconnectRemote() {
  link::LinkStatus& link = link::link_status();
  if (link.link_State == link::k_online) link.link_State = link::k_quitting;
  if (kit::WindowId selectFiles = selectFilesWindow()) kit::kit_enable_window(selectFiles, false);
  screens::menu_state(core::k_please_wait_dialog);
  link::conndlg_open();
  link::conndlg_line(1, core::getString(kDisconnectingText));
  closeRight();
  link::conndlg_close();
}

// A remote request of the Select Files screen (a folder, the next volume): the screen and
// the menus take no input while it runs, so that a wait that lasts may show the Modem
// Connection dialog, whose Stop ends it.
void runFromSelectFiles(kit::WindowId selectFiles, const std::function<void()>& request) {
  link::LinkStatus& link = link::link_status();
  kit::kit_enable_window(selectFiles, false);
  screens::menu_state(core::k_please_wait_dialog);
  link.may_show_wait = true;
  request();
  link.may_show_wait = false;
  screens::menu_state(core::k_select_files_dialog);
  kit::kit_enable_window(selectFiles, true);
}

bool failedStart() {
  ConnectionState& st = state();
  st.connecting = false;
  screens::menu_state(core::k_control_dialog);
  closeProgressWindows();
  enableControlScreen();
  return false;
}

// Settings that no longer fit the view send the user to Set Translators.
void checkTranslators() {
  if (translatorsValid()) return;
  transferFlags().translatorsIncomplete = kTranslatorsUnchecked;
  openSetTranslators();
  applySettingsChange();
}

// Closes the PC view of the right pane and puts the remote's request back.
// False when the view was not on.
bool restoreRemoteRequest() {
  ConnectionState& st = state();
  TransferFlags& flags = transferFlags();
  if (!flags.pcToPcMode) return false;
  st.right.op = fs::FS_CLOSE;
  runRightRequest();
  flags.pcToPcMode = false;
  showMenuChecks(false);
  showSelectFilesTitles();
  // The remote's lists replace what the local close kept (the volume list).
  st.right = std::exchange(st.savedRight, fs::FsRequest{});
  return true;
}

}  // namespace

LinkCalls& linkCalls() { return state().calls; }
fs::FsRequest& leftRequest() { return state().left; }
fs::FsRequest& rightRequest() { return state().right; }
bool rightPaneLocal() { return transferFlags().pcToPcMode; }

void clearPcToPcMode() {
  transferFlags().pcToPcMode = false;
  showMenuChecks(false);
}

bool runLeftRequest() {
  fs::FsRequest& left = state().left;
  fs::localfs_Request(left);
  if (left.fsError == 0) return true;
  reportFailure(kPcFsErrorText, left);
  return false;
}

bool runRightRequest() {
  ConnectionState& st = state();
  fs::FsRequest& right = st.right;
  const kit::WindowId selectFiles = selectFilesWindow();
  if (transferFlags().pcToPcMode) {
    fs::localfs_Request(right);
  } else if (st.calls.remoteRequest && selectFiles != 0 && right.op != fs::FS_CLOSE) {
    runFromSelectFiles(selectFiles, [&st, &right] { st.calls.remoteRequest(right); });
  } else if (st.calls.remoteRequest) {
    st.calls.remoteRequest(right);
  } else {
    diag::local_error(core::k_not_supported);
    right.fsError = core::k_not_supported;
  }
  if (right.fsError == 0) return true;
  const bool shown = st.calls.modemReported && st.calls.modemReported(right.fsError);
  if (right.fsError == core::k_cancelled || shown) return false;
  reportFailure(kRemoteFsErrorText, right);
  return false;
}

void connectControl() {
  if (kit::WindowId control = screens::control_screen_state().control_Window)
    kit::kit_enable_window(control, false);
  connectAndSelect();
}

bool connectAndSelect() {
  ConnectionState& st = state();
  if (kit::WindowId selectFiles = selectFilesWindow()) {
    kit::kit_bring_to_front(selectFiles);
    return false;
  }
  if (st.pleaseWait != 0 && kit::kit_window_open(st.pleaseWait)) {
    kit::kit_bring_to_front(st.pleaseWait);
    return false;
  }
  if (st.connecting) return false;
  st.connecting = true;
  if (!openSides()) return failedStart();
  screens::menu_state(core::k_select_files_dialog);
  // Without the screen nothing could end the session: take it down again.
  if (!openSelectFiles()) {
    closeSides();
    return failedStart();
  }
  closeProgressWindows();
  st.connecting = false;
  return true;
}

void endConnection() {
  restoreRemoteRequest();
  disconnectRemote();
  closeLeft();
  releaseSelectFiles();
  screens::menu_state(core::k_control_dialog);
  enableControlScreen();
  logEnd();
}

bool openConnection() {
  const bool opened = openSides();
  closeProgressWindows();
  return opened;
}

void closeConnection() {
  closeSides();
  logEnd();
}

void endControlConnection() {
  // Its close event ends the session.
  if (kit::WindowId selectFiles = selectFilesWindow()) kit::kit_close_window(selectFiles);
}

void enterPcToPcMode() {
  ConnectionState& st = state();
  TransferFlags& flags = transferFlags();
  if (flags.pcToPcMode) return;
  flags.pcToPcMode = true;
  showMenuChecks(true);
  showSelectFilesTitles();
  // The saved request holds the remote's lists from here on.
  st.savedRight = std::exchange(st.right, fs::FsRequest{});
  st.right.op = fs::FS_OPEN;
  if (runRightRequest()) st.right.catalogueTail = st.right.catalogue.first();
  rebuildRightPane();
  checkTranslators();
}

void leavePcToPcMode() {
  if (!restoreRemoteRequest()) return;
  fs::FsRequest& right = state().right;
  // A remote that lost its listing meanwhile has no folder to list again.
  if (right.pathTail != nullptr) {
    right.op = fs::FS_OPEN_FOLDER;
    right.arg = right.pathTail->id;
    runRightRequest();
  }
  rebuildRightPane();
  checkTranslators();
}

void openPleaseWait() {
  ConnectionState& st = state();
  if (st.pleaseWait != 0 && kit::kit_window_open(st.pleaseWait)) {
    kit::kit_bring_to_front(st.pleaseWait);
    return;
  }
  screens::menu_state(core::k_please_wait_dialog);
  if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_please_wait_dialog, pleaseWaitEvent))
    screens::dialog_failed(core::k_please_wait_dialog);
}

void closePleaseWait() {
  ConnectionState& st = state();
  if (st.pleaseWait == 0) return;
  const kit::WindowId window = st.pleaseWait;
  st.closingPleaseWait = true;
  kit::kit_close_window(window);
  st.closingPleaseWait = false;
  st.pleaseWait = 0;
}

int pleaseWaitEvent(int event, kit::EventRecord& record) {
  ConnectionState& st = state();
  link::LinkStatus& link = link::link_status();
  switch (event) {
    case kit::k_event_init:
      st.pleaseWait = record.window;
      link.general_Status = 0;
      return 1;
    case kBeepButton:
      kit::kit_beep();
      return 1;
    case screens::k_please_wait_try_event:
      kit::kit_set_control_text(record.window, screens::k_please_wait_try_line, link.status_line_text);
      return 1;
    case kCancelButton:
      link.general_Status = kStopRequested;
      link.status_Setter = core::k_control_dialog;
      return 1;
    case kCloseRequest:
    case kit::k_event_close:
      // Closing it at the end of a start is no stop request for what follows.
      if (st.closingPleaseWait) {
        link.general_Status = 0;
      } else {
        link.general_Status = kWindowClosed;
        link.status_Setter = core::k_control_dialog;
      }
      st.pleaseWait = 0;
      return 0;
    default:
      screens::unexpected_event(core::k_please_wait_dialog, event, record);
      return 1;
  }
}

void connectionReset() {
  state() = ConnectionState{};
}

}  // namespace cfy::xfer
