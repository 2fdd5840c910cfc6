#pragma once

#include "remote/block.h"
#include "tests/remote/support/fake_clock.h"
#include "tests/remote/support/pc_frames.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote::test {

// The other machine, played from a script over its end of a socket pair. It runs only
// when the fake clock gives it a turn, so a test is one thread and fully repeatable.
// Blocks it sends are framed, numbered and checked by its own framing code; blocks it
// expects are checked for sequence, length, check byte, type and (when given) data.
// A mismatch records a failure and closes the line; so does the end of the script.
class ScriptedPeer {
public:
    enum class Answer { ack, nak, none };

    ScriptedPeer(int fd, FakeClock& clock) : m_fd(fd), m_clock(clock) {}

    ScriptedPeer& send_raw(Bytes bytes);
    ScriptedPeer& expect_raw(Bytes bytes);
    // Sends a block and waits for its ACK (none: goes on at once, leaving the answer unread).
    ScriptedPeer& send(std::uint8_t type, Bytes data, Answer expected = Answer::ack);
    ScriptedPeer& send(std::uint8_t type, std::string_view text = {}, Answer expected = Answer::ack);
    // Waits for a block of this type from the code and answers it (ACK accepts it).
    ScriptedPeer& expect(std::uint8_t type, Bytes data, Answer answer = Answer::ack);
    ScriptedPeer& expect(std::uint8_t type, std::string_view text = {}, Answer answer = Answer::ack);
    ScriptedPeer& expect_any(std::uint8_t type, Answer answer = Answer::ack);
    // The link starts again: both sequence counters go back to their first values.
    ScriptedPeer& restart_sequences();
    // Lets simulated time pass without doing anything.
    ScriptedPeer& idle_ticks(std::int64_t ticks);
    // Closes the peer's end: the code sees the line go.
    ScriptedPeer& close();

    // One turn: reads what the code wrote and runs the steps that can run.
    [[nodiscard]] bool pump();
    void stuck();

    [[nodiscard]] bool done() const { return m_next >= m_steps.size(); }
    [[nodiscard]] const std::string& failure() const { return m_failure; }
    // The data of every expected block, in order.
    [[nodiscard]] const std::vector<Message>& received() const { return m_received; }
    // What the code wrote that no step consumed.
    [[nodiscard]] Bytes unread();

private:
    enum class Kind { send_raw, expect_raw, send_block, expect_block, restart, idle, close };
    struct Step {
        Kind kind = Kind::send_raw;
        std::uint8_t type = 0;
        Bytes bytes{};
        bool any_data = false;
        Answer answer = Answer::ack;
        std::int64_t ticks = 0;
    };
    enum class Progress { blocked, advanced };

    ScriptedPeer& add(Step step);
    [[nodiscard]] Progress run_step(Step& step);
    [[nodiscard]] Progress run_send_block(Step& step);
    [[nodiscard]] Progress run_expect_block(Step& step);
    [[nodiscard]] Progress run_expect_raw(const Step& step);
    [[nodiscard]] Progress run_idle(const Step& step);
    void read_available();
    void write(const Bytes& bytes);
    void fail(const std::string& why);
    void close_line();

    int m_fd = -1;
    FakeClock& m_clock;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    Bytes m_in;
    std::vector<Message> m_received;
    std::uint8_t m_send_seq = k_first_send_sequence;
    std::uint8_t m_recv_seq = k_first_recv_sequence;
    bool m_block_sent = false;
    std::optional<std::int64_t> m_idle_until_ms;
    bool m_closed = false;
    bool m_wrote = false;
    std::string m_failure;
};

}  // namespace cfyremote::test
