// End-to-end support: a serial line carried over loopback TCP (the program connects to
// one end, the peer program to the other, and a relay thread joins them as a cable
// does), the peer program run as a child process with its output captured, and a small
// caller that speaks raw blocks for what the peer program never does (a request before
// log-on, a caller that vanishes mid-call). TCP rather than ptys: a pty is reached by a
// path that any other process on the machine may open too.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::test {

// Two listening loopback ports joined like the two ends of a cable: each end takes one
// connection at a time (a new one replaces the old), and bytes sent while the other end
// has no connection are lost, as on a line with nothing plugged in.
class LoopbackLine {
public:
    LoopbackLine();
    ~LoopbackLine();
    LoopbackLine(const LoopbackLine&) = delete;
    LoopbackLine& operator=(const LoopbackLine&) = delete;
    [[nodiscard]] std::string address(int end) const;  // "tcp:127.0.0.1:PORT" of end 0 or 1
    [[nodiscard]] int port(int end) const { return m_ports[end]; }

private:
    void run();
    int m_listen[2] = {-1, -1};
    int m_ports[2] = {0, 0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct ChildResult {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
    bool killed = false;
};

// Runs `program` with `args` and waits for it, at most `limit` or until `give_up` is set.
[[nodiscard]] ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit, const std::atomic<bool>* give_up = nullptr);

// The remote's end of blocks over a device, waiting in real time with short limits.
class RawCaller {
public:
    explicit RawCaller(int tcp_port);  // connects to 127.0.0.1
    ~RawCaller();
    RawCaller(const RawCaller&) = delete;
    RawCaller& operator=(const RawCaller&) = delete;

    [[nodiscard]] bool connect();                                   // ENQ until ACK, ten tries
    [[nodiscard]] bool send(std::uint8_t type, const Bytes& data);  // true once ACKed
    [[nodiscard]] std::optional<WireFrame> receive();               // the next block, ACKed
    // Receives blocks, answering each with "Y", until "*" or "E" (which is returned last).
    [[nodiscard]] std::vector<WireFrame> receive_series();
    void close();

private:
    void read_for(int timeout_ms);
    int m_fd = -1;
    int m_seq = 0x30;
    WireReader m_reader;
    std::deque<WireFrame> m_frames;
    std::deque<std::uint8_t> m_controls;
};

}  // namespace cfy::test
