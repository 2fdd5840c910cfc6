#pragma once

// The connection of a Control session around the Select Files screen: bringing
// the link up before the screen opens (with the Please Wait dialog on a
// cable), taking it down when the screen closes, running the two long-lived
// file-system requests with their error messages, and the PC-to-PC view, in
// which the right pane shows the PC's disks while the remote only translates.
//
// The left request always serves the PC's disks. The right request serves the
// remote through the installed remote request, or the PC's disks in the
// PC-to-PC view; the remote's lists are kept aside meanwhile.

#include <functional>

#include "fs/fsutil.h"
#include "platform/kit/kit.h"

namespace cfy::xfer {

// What the connection needs of the serial link, installed once at start-up
// (and by tests). An empty function does nothing; without a remote request
// every remote operation fails with error 123 (not supported).
struct LinkCalls {
    // The remote file system: carries out request.op as the catcher of every
    // failure inside it and returns request.fsError.
    std::function<int(fs::FsRequest&)> remote_request;
    // Closes the Modem Connection dialog if it is open.
    std::function<void()> close_modem_dialog;
    // Closes the terminal window if it is active.
    std::function<void()> close_terminal;
    // Whether modem control has already shown this error in its own box.
    std::function<bool(int error_code)> modem_reported;
};
[[nodiscard]] LinkCalls& link_calls();

// The two requests that live as long as the program.
[[nodiscard]] fs::FsRequest& left_request();
[[nodiscard]] fs::FsRequest& right_request();

// The Control screen's Connect: disables the Control screen, then
// connectAndSelect, which gives it back when no session comes of it.
void connect_control();
// Brings the connection up (PC side, then remote) and opens the Select Files
// screen; true when the screen was opened. A second call while a start runs
// or a session exists only brings its window to the front. A failure leaves
// both sides closed and the Control screen enabled.
bool connectAndSelect();
// Ends the session: leaves the PC-to-PC view, closes the remote and the PC
// side (failures are reported and the sequence goes on), releases the Select
// Files screen's state and closes its window, gives the Control screen back.
void endConnection();
// A session without the Select Files screen (the command line): both sides
// brought up as connectAndSelect does, false when either failed (reported,
// and whatever was opened is closed again); and taken down as endConnection
// does, the remote first, with the log's end of session and line summary.
bool open_connection();
void close_connection();
// The spine's way to end the session when the user quits while on-line: the
// same as the Select Files screen's DisConnect.
void end_control_connection();

// Perform the request as filled in (op, arg); a failure is reported in a box
// and the log ("IBM PC File System Error = %d %s", "Remote File System Error
// = %d %s"; a cancel or an error modem control has shown gets no box). True on
// success. The lists hold whatever the request left in them.
bool runLeftRequest();
bool runRightRequest();

// The Select Files events 1206 and 1207: switch the right pane to the PC's
// disks and back to the remote folder it showed before, freshly listed. Each
// does nothing when the view is already as asked.
void enterPcToPcMode();
void leavePcToPcMode();
// Whether the right pane shows the PC's disks.
[[nodiscard]] bool right_pane_local();
// Clears the PC-to-PC flag and its menu check marks without touching the
// requests: for a Select Files screen that opens while the flag is still set.
void clear_pc_to_pc_mode();

void openPleaseWait();
void closePleaseWait();
int please_wait_event(int event, kit::EventRecord& record);

// Tests: releases every list of both requests and of the saved remote
// request, forgets the Please Wait window and the link calls.
void connection_reset();

}  // namespace cfy::xfer
