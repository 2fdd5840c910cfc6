/*
 * Drives one direction of the simulated line by hand and checks what comes out, when it comes, and
 * how it is counted. A test pushes bytes, then calls pump with a made-up time, so no clock is read
 * and nothing sleeps. What is due lands in a ByteQueue, next_due tells when pumping is worthwhile
 * again, and stats tells where the bytes went. Within a test the times given to pump never go
 * backwards.
 */
#include "tools/linesim/line_direction.h"

#include <gtest/gtest.h>

#include <string>

namespace linesim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Times in these tests are offsets from this fixed point, which keeps the results exact and
// repeatable.
const TimePoint k_t0{};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string text_of(const ByteQueue& queue) {
    const auto bytes = queue.front();
    return {bytes.begin(), bytes.end()};
}

// Larger than the biggest push here (200,000 bytes), so the receiver's room never limits a pump
// that is given this value.
constexpr std::size_t k_plenty = 1 << 20;

TEST(LineDirection, CleanFastLineDeliversAtOnceAndIntact) {
    LineDirection line({}, 0, k_t0);
    std::vector<std::uint8_t> data(200'000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The shifted term makes neighbouring 256-byte blocks differ: byte 0 is 0 but byte 256 is
        // 1, so a block that is lost or moved shows up.
        data[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    line.push(data);
    ByteQueue out;
    line.pump(k_t0, out, k_plenty, true);
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.front().begin()));
    EXPECT_EQ(line.stats().bytes_in, data.size());
    EXPECT_EQ(line.stats().bytes_out, data.size());
    EXPECT_FALSE(line.next_due(k_t0, true).has_value());
}

TEST(LineDirection, LatencyHoldsEachByteForItsTime) {
    LineConfig config;
    config.latency = milliseconds(40);
    LineDirection line(config, 0, k_t0);
    line.push(bytes_of("abc"));
    ByteQueue out;
    line.pump(k_t0, out, k_plenty, true);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(line.next_due(k_t0, true), k_t0 + milliseconds(40));
    // One nanosecond early must still deliver nothing; the byte is due at exactly 40 ms, not
    // around it.
    line.pump(k_t0 + milliseconds(40) - nanoseconds(1), out, k_plenty, true);
    EXPECT_TRUE(out.empty());
    line.pump(k_t0 + milliseconds(40), out, k_plenty, true);
    EXPECT_EQ(text_of(out), "abc");
}

TEST(LineDirection, BaudSpreadsBytesAtTheLineRateAndWakesOnlyWhenDue) {
    LineConfig config;
    config.baud = 9600;
    config.latency = milliseconds(5);
    LineDirection line(config, 0, k_t0);
    line.push(std::vector<std::uint8_t>(100, 'x'));
    ByteQueue out;
    TimePoint now = k_t0;
    int wake_ups = 0;
    while (out.size() < 100) {
        // Pump first, then ask for the next due time. When nothing is left the loop breaks with
        // now still at the last arrival, which is what gets measured below.
        line.pump(now, out, k_plenty, true);
        const auto due = line.next_due(now, true);
        if (!due) {
            break;
        }
        ASSERT_GT(*due, now) << "a due time in the past would spin the loop";
        now = *due;
        ++wake_ups;
    }
    ASSERT_EQ(out.size(), 100U);
    // 99 byte times after the first byte, plus the latency; within rounding.
    const auto expected = milliseconds(5) + nanoseconds(99LL * 10'000'000'000LL / 9600);
    // The first byte leaves at once and 99 more follow at 10 bits each: 103.125 ms, plus 5 ms
    // latency, makes 108.125 ms.
    EXPECT_NEAR(static_cast<double>((now - k_t0).count()), static_cast<double>(expected.count()), 1000.0);
    // A byte can cause two wake-ups, one when it leaves the waiting bytes and one when it arrives,
    // so 100 bytes stay within 200.
    EXPECT_LE(wake_ups, 200);
}

TEST(LineDirection, NobodyListeningDiscardsAndCounts) {
    LineDirection line({}, 0, k_t0);
    line.push(bytes_of("hello"));
    ByteQueue out;
    line.pump(k_t0, out, k_plenty, false);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(line.stats().bytes_discarded, 5U);
    EXPECT_EQ(line.stats().bytes_out, 0U);
}

TEST(LineDirection, FullReceiverKeepsBytesAndGivesNoDeadline) {
    LineDirection line({}, 0, k_t0);
    line.push(bytes_of("abcdef"));
    ByteQueue out;
    // Room for 4 of the 6 bytes: "ef" has to stay in the line, and the later pump appends it
    // behind "abcd".
    line.pump(k_t0, out, 4, true);
    EXPECT_EQ(text_of(out), "abcd");
    EXPECT_FALSE(line.next_due(k_t0, false).has_value());  // wait for room, not for time
    EXPECT_EQ(line.next_due(k_t0, true), k_t0);
    line.pump(k_t0, out, 10, true);
    EXPECT_EQ(text_of(out), "abcdef");
}

TEST(LineDirection, IntakeIsBoundedAndDiscardQueuedEmptiesIt) {
    LineConfig config;
    config.baud = 300;
    LineDirection line(config, 0, k_t0);
    EXPECT_EQ(line.room(), LineDirection::k_intake_bytes);
    line.push(std::vector<std::uint8_t>(1000, 'x'));
    ByteQueue out;
    line.pump(k_t0, out, k_plenty, true);
    // At 300 baud a byte takes about 33 ms, so the pump at time zero lets just one go and 999
    // still occupy the intake.
    EXPECT_EQ(line.room(), LineDirection::k_intake_bytes - 999);
    line.discard_queued();
    EXPECT_EQ(line.stats().bytes_discarded, 999U);
    EXPECT_EQ(line.room(), LineDirection::k_intake_bytes);
    EXPECT_FALSE(line.next_due(k_t0, true).has_value());
}

TEST(LineDirection, NoiseIsCountedInTheStatistics) {
    LineConfig config;
    config.faults = {1e-2, 1e-2};
    LineDirection line(config, 0, k_t0);
    line.push(std::vector<std::uint8_t>(100'000, 0));
    ByteQueue out;
    line.pump(k_t0, out, k_plenty, true);
    EXPECT_GT(line.stats().bits_flipped, 0U);
    EXPECT_GT(line.stats().bytes_dropped, 0U);
    // A dropped byte is not counted as delivered, so the two figures add up to what was pushed.
    EXPECT_EQ(line.stats().bytes_out + line.stats().bytes_dropped, 100'000U);
}

// Pumps every millisecond from `from` to `to`, as the simulator's loop wakes when due.
void pump_through(LineDirection& line, ByteQueue& out, int from_ms, int to_ms) {
    // Both limits are included, so a following call starts one millisecond later, as in 0 to 10
    // and then 11 onwards.
    for (int ms = from_ms; ms <= to_ms; ++ms) {
        line.pump(k_t0 + milliseconds(ms), out, k_plenty, true);
    }
}

// A stall carries nothing, in either part of the line, and what the sender wrote meanwhile
// then goes at the line's speed: a stall banks no credit to burst with afterwards.
TEST(LineDirection, AStallHoldsEverythingAndThenGoesOnAtTheLineSpeed) {
    LineConfig config;
    config.baud = 9600;  // 960 bytes a second
    LineDirection line(config, 0, k_t0);
    // These 96 bytes need about 100 ms, so the stall at 10 ms catches the line with a backlog.
    line.push(std::vector<std::uint8_t>(96, 'x'));
    ByteQueue out;
    pump_through(line, out, 0, 10);
    const std::size_t before = out.size();
    EXPECT_GE(before, 9u);
    line.stall_until(k_t0 + milliseconds(20'000));
    line.push(std::vector<std::uint8_t>(960, 'y'));
    pump_through(line, out, 11, 19'999);
    EXPECT_EQ(out.size(), before) << "nothing crosses a stalled line";
    EXPECT_EQ(line.next_due(k_t0 + milliseconds(5), true), k_t0 + milliseconds(20'000));
    pump_through(line, out, 20'000, 20'500);
    // Half a second at 960 bytes a second is 480 bytes, give or take the edges. Credit saved up
    // over the 20-second stall would release the whole backlog at once.
    const std::size_t half_second = out.size() - before;
    EXPECT_GE(half_second, 478u);
    EXPECT_LE(half_second, 482u) << "no burst after the stall";
    pump_through(line, out, 20'501, 21'200);
    EXPECT_EQ(out.size(), 96u + 960u);
}

// Garbage goes on the line behind what is already on it and ahead of what still waits.
TEST(LineDirection, InjectedBytesArriveAmongTheCarriedOnes) {
    LineConfig config;
    config.baud = 9600;
    LineDirection line(config, 0, k_t0);
    line.push(bytes_of("abcdefghij"));
    ByteQueue out;
    pump_through(line, out, 0, 3);
    // Bytes leave at 0, 1.04 and 2.08 ms, so "abc" has gone by 3 ms and "d" is still waiting when
    // the garbage is injected.
    EXPECT_EQ(line.carried_since_idle(), 3u);
    EXPECT_TRUE(line.has_waiting());
    line.inject(bytes_of("**"), k_t0 + milliseconds(3));
    pump_through(line, out, 4, 100);
    EXPECT_EQ(text_of(out), "abc**defghij");
    EXPECT_EQ(line.stats().bytes_injected, 2u);
    EXPECT_TRUE(line.idle());
}

}  // namespace
}  // namespace linesim
