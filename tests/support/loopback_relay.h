// Test support for end-to-end runs against the real peer program: a loopback relay that
// joins two TCP clients as one serial line (both the program and the peer connect out).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace cfy::test {

// Two listening ports on 127.0.0.1: one for the peer, one for the program. Bytes pass
// between the two current connections. The program may connect again and again (each
// new connection replaces the last, as a new call on the same line); the peer's
// connection stays until it ends, and then the line is dead: the program's connection
// is closed too, so the program's next read finds the line gone.
class LoopbackRelay {
public:
    LoopbackRelay();
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    [[nodiscard]] std::string peer_address() const;     // "tcp:127.0.0.1:PORT"
    [[nodiscard]] std::string program_address() const;  // the same for the program's end
    // True once a peer is connected, false when none came within timeout_ms.
    [[nodiscard]] bool wait_for_peer(int timeout_ms);
    [[nodiscard]] int program_connections() const { return m_program_connections; }

private:
    void run();
    void close_peer();
    void close_program();

    int m_peer_listener = -1;
    int m_program_listener = -1;
    int m_peer_port = 0;
    int m_program_port = 0;
    int m_wake[2] = {-1, -1};  // written to stop the thread
    int m_peer = -1;           // owned by the thread
    int m_program = -1;
    std::atomic<int> m_program_connections{0};
    std::mutex m_mutex;
    std::condition_variable m_peer_changed;
    bool m_peer_connected = false;
    std::thread m_thread;
};

}  // namespace cfy::test
