#pragma once

#include <stdexcept>
#include <string>

namespace cfyremote {

enum class LinkDownReason {
    restart,         // the other side sent a genuine ENQ: it starts the link again
    closed,          // the line itself is gone (end of file, hang-up, write error)
    send_failed,     // ten send attempts without an ACK
    receive_failed,  // ten receive attempts without a new valid block
    no_reply,        // no block started within the caller's overall limit
    stopped,         // a signal told the program to end (SIGTERM, SIGINT, SIGHUP)
};

// Thrown by the line and block layers when the connection cannot go on; the session
// loops catch it and either restart, wait for the next call, or end.
class LinkDown : public std::runtime_error {
public:
    LinkDown(LinkDownReason reason, const std::string& what) : std::runtime_error(what), m_reason(reason) {}
    [[nodiscard]] LinkDownReason reason() const { return m_reason; }

private:
    LinkDownReason m_reason = LinkDownReason::closed;
};

}  // namespace cfyremote
