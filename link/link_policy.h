// What a block link asks of the program while it runs, given to it when it is made.
#pragma once

#include <functional>

namespace cfy::link {

// What a link asks of the program while it runs. An empty member answers no (or 0).
struct LinkPolicy {
    std::function<bool()> answer_mode{};  // the PC answers a caller (else it is the Control side)
    std::function<bool()> on_line{};      // the connection is up
    std::function<bool()> quitting{};     // the user confirmed quitting while on-line: few tries
    // Lets the user's events through and gives the user's request, 0 for none, a request
    // held for a transfer's next turn included (poll_Status) ...
    std::function<int(int caller)> poll_user{};
    // ... or only a new one, for a wait inside an exchange (poll_events).
    std::function<int(int caller)> poll_events{};
    // A stop request met inside an exchange: true when the program holds it for the
    // transfer's next turn, where the remote can be told and both sides stay in step.
    std::function<bool(int request)> hold_stop{};
    // The exchange was broken off: a held request is dropped.
    std::function<void()> drop_held_stop{};
    // A wait on the line that lasts may show itself and let the user's events in: the
    // caller's other windows and menus take no input meanwhile.
    std::function<bool()> may_show_wait{};
};

}  // namespace cfy::link
