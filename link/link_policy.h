// What a block link asks of the program while it runs, given to it when it is made.
#pragma once

#include <functional>

namespace cfy::link {

// What a link asks of the program while it runs. An empty member answers no (or 0).
struct LinkPolicy {
    std::function<bool()> answer_mode{};  // the PC answers a caller (else it is the Control side)
    std::function<bool()> on_line{};      // the connection is up
    std::function<bool()> quitting{};     // the user confirmed quitting while on-line: few tries
    // Lets the user's events through and gives the user's request, 0 for none (poll_Status).
    std::function<int(int caller)> poll_user{};
    // A wait on the line that lasts may show itself and let the user's events in: the
    // caller's other windows and menus take no input meanwhile.
    std::function<bool()> may_show_wait{};
};

}  // namespace cfy::link
