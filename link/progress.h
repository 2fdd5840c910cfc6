// The user's stop request, the poll every long wait calls, and the on-line state; what
// the link shows while it waits (the Modem Connection dialog's status lines), through the
// screen that the upper layers install (link/link_screen.h).
#pragma once

#include <string>
#include <string_view>

namespace cfy::link {

// Whether the link is on-line; quitting: the user confirmed quitting while on-line, and
// the block protocol's tries are cut short.
enum class LinkState : int { offline = 0, online = 1, quitting = 9 };
inline constexpr LinkState k_offline = LinkState::offline;
inline constexpr LinkState k_online = LinkState::online;
inline constexpr LinkState k_quitting = LinkState::quitting;

// The user's request that a progress dialog leaves for the waits to find.
enum class StopRequest : int { none = 0, stop = 1, window_closed = 2 };

// Caller numbers of poll_Status, for the trace.
inline constexpr int k_poll_answer_sync = 3;
inline constexpr int k_poll_answer_idle = 4;
inline constexpr int k_poll_block_start = 5;
inline constexpr int k_poll_getbyte = 7;
inline constexpr int k_poll_dialling = 20;

struct LinkStatus {
    StopRequest general_Status = StopRequest::none;
    int status_Setter = 0;  // dialog that set it, for the trace
    LinkState link_State = k_offline;
    std::string status_line_text;  // the text last given to a status line
    // A wait on the line that lasts may open the Modem Connection dialog and let events in:
    // set by a caller whose other windows and menus take no input meanwhile.
    bool may_show_wait = false;
};
[[nodiscard]] LinkStatus& link_status();
void progress_reset();  // tests

// Lets window events through and returns the user's request as its number (0 none, 1
// Stop, 2 window closed), clearing it.
// In Answer mode while on-line a request is confirmed first (the Terminate confirmation).
[[nodiscard]] int poll_Status(int caller);

// Opens the Modem Connection dialog, or brings it to the front when it is open.
void conndlg_open();
// Clears the request and closes the dialog if it is open; its close event then leaves 2.
void conndlg_close();
// Shows `text` centred in status line 1, 2 or 3 (any other number: line 3).
void conndlg_line(int line, std::string_view text);
[[nodiscard]] bool conndlg_is_open();

// Opens the Modem Connection dialog, saying that the program waits for the remote.
void show_waiting();

// Traces "Try n of m" of the link start and shows it in the Please Wait dialog when it is
// open.
void show_link_try(int attempt, int tries);

}  // namespace cfy::link
