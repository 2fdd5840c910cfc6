// A block link of its own, apart from the program's: its own port, clock, policy and
// counters, none of them the program's.
#include "link/block_link.h"

#include <gtest/gtest.h>

#include <deque>

#include "diag/errors.h"
#include "diag/log.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::Bytes;

// A line in memory: what the far side sends waits to be read; a wait for more finds
// nothing and lets the clock run to its end.
class MemoryPort final : public BlockPort {
public:
    explicit MemoryPort(platform::SimClock& clock) : m_clock(clock) {}
    void deliver(const Bytes& bytes) { m_in.insert(m_in.end(), bytes.begin(), bytes.end()); }
    int count() override { return static_cast<int>(m_in.size()); }
    int read() override {
        if (m_in.empty()) return -1;
        const int b = m_in.front();
        m_in.erase(m_in.begin());
        return b;
    }
    void write(std::uint8_t byte) override { sent.push_back(byte); }
    void flush() override {}
    void send(std::span<const std::uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
    // The span looks into m_in itself, so the next deliver, read or consume makes it stale.
    std::span<const std::uint8_t> buffered() override { return m_in; }
    // Needs n to be no more than count().
    void consume(std::size_t n) override { m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(n)); }
    // Returns at once when bytes are waiting; otherwise the simulated clock goes to the deadline,
    // so the link's timeouts run out without real waiting.
    bool wait(std::int64_t deadline_ms) override {
        if (!m_in.empty()) return true;
        m_clock.idle_until(deadline_ms);
        return false;
    }
    bool line_lost() override { return false; }
    Bytes sent;

private:
    platform::SimClock& m_clock;
    Bytes m_in;
};

// Resets the program's state before and after each test, so the checks that a link of its own left
// it untouched start from known values.
class OwnLink : public ::testing::Test {
protected:
    OwnLink() { test::reset_program_state(); }
    ~OwnLink() override { test::reset_program_state(); }

    // Declared before the port and the link, which are built from it: members are made in this
    // order and destroyed in reverse.
    platform::SimClock clock;
    MemoryPort port{clock};
    LinkScreen screen;
    bool quitting = false;
    // The lambda reads quitting at each call, so a test can change it after the link is built.
    BlockLink link{port, clock, screen, LinkPolicy{.quitting = [this] { return quitting; }}};
};

TEST_F(OwnLink, ReceivesIntoItsBufferAndCountsOnlyForItself) {
    port.deliver(test::wire_block('0', 'D', {'a', 0x03, 'b'}));
    // The 0xEE fill shows that the link itself writes a 0 after the data: three bytes are counted,
    // and buffer[3] goes from 0xEE to 0.
    std::vector<std::uint8_t> buffer(8, 0xEE);
    const std::optional<Received> r = link.try_receive(buffer);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is(Message::data));
    EXPECT_EQ(r->count, 3);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{'a', 0x03, 'b', 0}));
    EXPECT_EQ(port.sent, Bytes{k_ack});
    EXPECT_EQ(link.stats().received, 1);
    EXPECT_EQ(diag::block_stats().received, 0) << "the program's counters are not this link's";
    EXPECT_EQ(link.state().recv_seq, '0');
    EXPECT_EQ(msg_state().recv_seq, k_first_recv_seq) << "nor its sequences";
}

TEST_F(OwnLink, ASilentLineGivesNothingOrUnwindsWith120AfterItsTries) {
    struct Case {
        bool quitting;
        int attempts;
    };
    for (const Case c : {Case{false, k_tries}, Case{true, k_tries_quitting}}) {
        SCOPED_TRACE(c.quitting);
        quitting = c.quitting;
        // The counters run on from call to call, so each case clears them before counting its own
        // tries.
        link.stats() = {};
        std::vector<std::uint8_t> buffer(8);
        EXPECT_FALSE(link.try_receive(buffer).has_value());
        EXPECT_EQ(link.stats().recv_retries, c.attempts);
        const std::optional<diag::ErrorJumpSignal> signal = test::run_caught([&] { (void)link.receive(buffer); });
        ASSERT_TRUE(signal.has_value());
        EXPECT_EQ(diag::error_state().errorNo, core::k_remote_crash);
        // On the same silent line receive spends as many tries again before it unwinds, on top of
        // those of try_receive, hence twice.
        EXPECT_EQ(link.stats().recv_retries, 2 * c.attempts);
    }
}

}  // namespace
}  // namespace cfy::link
