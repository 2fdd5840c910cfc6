/*
 * Drives an EscapeDetector by hand to see when three escape characters with silence on both sides
 * count as an escape. send() feeds bytes at the current made-up time; wait() moves that time on
 * and ticks, returning whether the escape completed. Characters under suspicion are held back and
 * reach m_line only if the sequence fails, so the tests watch both the result and the line.
 */
#include "tools/linesim/escape_detector.h"

#include <gtest/gtest.h>

#include <string>

namespace linesim {
namespace {

using std::chrono::milliseconds;

// Drives a detector with a made-up clock, collecting what goes on the line.
class EscapeFixture : public ::testing::Test {
protected:
    // The silence before the first character is measured from this restart.
    void SetUp() override { m_detector.restart(m_now); }

    void send(const std::string& text) {
        m_detector.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), m_now, m_profile,
                        m_line);
    }
    bool wait(milliseconds pause) {
        m_now += pause;
        return m_detector.tick(m_now, m_profile, m_line);
    }
    std::string line() const { return {m_line.begin(), m_line.end()}; }

    ModemProfile m_profile;
    EscapeDetector m_detector;
    TimePoint m_now{};
    std::vector<std::uint8_t> m_line;
};

TEST_F(EscapeFixture, GuardedEscapeCompletesAndNeverReachesTheLine) {
    EXPECT_FALSE(wait(milliseconds(1000)));
    send("+++");
    EXPECT_EQ(m_detector.deadline(m_profile), m_now + milliseconds(1000));
    // The guard runs from the last plus and its bound is inclusive: 999 ms is too short, 1000
    // completes.
    EXPECT_FALSE(wait(milliseconds(999)));
    EXPECT_TRUE(wait(milliseconds(1)));
    EXPECT_EQ(line(), "");
}

TEST_F(EscapeFixture, PlusesWithoutSilenceBeforeAreData) {
    // 550 ms is less than the 1000 ms guard, so nothing is held and no deadline is set.
    wait(milliseconds(550));
    send("+++");
    EXPECT_EQ(line(), "+++");
    EXPECT_FALSE(wait(milliseconds(2000)));
    EXPECT_FALSE(m_detector.deadline(m_profile).has_value());
}

TEST_F(EscapeFixture, DataWithinTheGuardAfterCancelsAndReleases) {
    wait(milliseconds(1500));
    send("+++");
    wait(milliseconds(550));
    send("ATH\r");
    // The held pluses go out ahead of the data that cancelled them, keeping the order typed.
    EXPECT_EQ(line(), "+++ATH\r");
    EXPECT_FALSE(wait(milliseconds(2000)));
}

TEST_F(EscapeFixture, FourthPlusBreaksTheSequence) {
    wait(milliseconds(1500));
    send("++++");
    EXPECT_EQ(line(), "++++");
    EXPECT_FALSE(wait(milliseconds(1500)));
}

TEST_F(EscapeFixture, SlowPlusesAreReleasedOnceTheGapExceedsTheGuard) {
    wait(milliseconds(1500));
    send("+");
    EXPECT_EQ(line(), "");
    // A gap equal to the guard still holds the plus; 1001 ms releases it.
    EXPECT_FALSE(wait(milliseconds(1000)));
    EXPECT_FALSE(wait(milliseconds(1)));
    EXPECT_EQ(line(), "+");
}

TEST_F(EscapeFixture, PlusesSpreadWithinTheGuardStillCount) {
    wait(milliseconds(1200));
    send("+");
    wait(milliseconds(400));
    send("+");
    wait(milliseconds(400));
    send("+");
    // Only the gaps count, 400 ms each; the closing silence starts at the third plus.
    EXPECT_TRUE(wait(milliseconds(1000)));
    EXPECT_EQ(line(), "");
}

TEST_F(EscapeFixture, RegistersChangeCharacterAndGuardOrTurnTheEscapeOff) {
    m_profile.s[s_escape_char] = '-';
    m_profile.s[s_guard_time] = 10;  // 200 ms
    wait(milliseconds(200));
    // The pluses are plain data now, and they break the silence the dashes would need.
    send("+++---");
    EXPECT_EQ(line(), "+++---");  // no silence before the dashes
    wait(milliseconds(200));
    send("---");
    EXPECT_TRUE(wait(milliseconds(200)));

    m_line.clear();
    // 200 lies beyond the ASCII range, which turns the escape off: all three pass straight
    // through.
    m_profile.s[s_escape_char] = 200;
    wait(milliseconds(500));
    send(std::string(3, static_cast<char>(200)));
    EXPECT_EQ(m_line.size(), 3U);
    EXPECT_FALSE(wait(milliseconds(1000)));
}

TEST_F(EscapeFixture, ZeroGuardTimeEscapesAtOnce) {
    m_profile.s[s_guard_time] = 0;
    // With no guard, the data just before does not spoil the pluses; they are held until the next
    // tick completes the escape.
    send("data+++");
    EXPECT_EQ(line(), "data");
    EXPECT_TRUE(wait(milliseconds(0)));
}

}  // namespace
}  // namespace linesim
