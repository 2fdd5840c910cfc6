// The Answer side: the PC serves a calling remote from its own disks. hostServe opens the
// line, waits for the call, and carries out the remote's requests "1" to "9" one at a
// time with the local file system and its transfer file, until Answer mode ends. A
// finished or failed call makes it wait for the next one on the same port.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "fs/fsutil.h"

namespace cfy::fs {

// The host's block size in both directions, announced with "B%d".
inline constexpr int k_host_block_bytes = 4096;
// Record blocks of "C" and "P" replies: a record is measured as 28 + its name length.
inline constexpr std::size_t k_record_block_bytes = 500;
// The message area: requests and short replies, and the replies that follow record blocks.
inline constexpr std::size_t k_message_area_bytes = 511;

// Called between requests: 0, or an ErrorCode that ends the connection with its severity
// (Answer mode's check gives 121 when the user asked to stop).
using IdleCheck = std::function<int()>;

struct HostState {
    bool logged_on = false;                // this call's log-on succeeded
    int block_bytes = k_host_block_bytes;  // the "B" of this call: the most data bytes of a "D" either way
    bool end_requested = false;            // end Answer mode instead of waiting for another call
    bool quitting = false;                 // the program quits: the line is closed, end at once
    FsRequest* served = nullptr;           // the request being served, while hostServe runs
    bool unattended = false;               // no one at the PC: a port that will not open is waited for
    bool port_failed = false;              // the last call ended with the port's line gone
    int refusals = 0;                      // log-ons refused in a row on this line
    std::int64_t answer_after_ms = 0;      // no log-on is answered before the clock reaches this
    bool caller_error = false;             // the unwinding carries the caller's own "E"
    bool reason_logged = false;            // the unwinding's cause already has its line in the log
    std::string moving;                    // the file a get or put is moving, until it is whole
    std::array<std::uint8_t, k_message_area_bytes> area{};
};
[[nodiscard]] HostState& host_state();
void hostfs_reset();  // tests

// Serves the remote from `request` (the PC's own, left request) until the user ends Answer
// mode, or the port or modem of its first call cannot be prepared (a box says so). No
// caller ends it: whatever a call does, the line is closed and opened again for the next
// one; a port that fails later is tried again every few seconds (from the start when
// unattended). The line is closed and the lists released on return.
void hostServe(FsRequest& request, const IdleCheck& idle);

// Waits for the remote's ENQ and answers it; unwinds (105, fatal) when the user stops or
// Answer mode is to end, and (120, fatal) when the port's line has gone.
void hSync();

// The host's end of a connection: path and catalogue released, modem hung up, port
// closed, off-line. Never unwinds.
void hostDisconnect(FsRequest& request);

// How long a log-on is not answered after the nth refusal in a row on a line: doubling
// from a second, at most half a minute.
[[nodiscard]] std::int64_t refusal_wait_ms(int refusals);
// How long the host waits before it tries a port that would not open again.
inline constexpr std::int64_t k_reopen_wait_ms = 3000;

// Answer mode is to end at the next wait rather than serve another call (the user closed
// the Answer Status window).
void host_request_end();

// The quit confirmation's end of an on-line Answer connection: hangs up, closes the
// port and makes the host return at its next poll of the user, releasing the served
// request's lists as it unwinds (it may be using them now). Nothing happens when no host
// runs. Never unwinds.
void host_end_connection();

}  // namespace cfy::fs
