#include "tools/linesim/token_bucket.h"

#include <gtest/gtest.h>

#include <random>

namespace linesim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const TimePoint k_t0{};

// Exact line time of `bytes` 8N1 bytes at `baud`, in nanoseconds (rounded down).
std::int64_t line_ns(std::int64_t bytes, std::int64_t baud) { return bytes * 10'000'000'000LL / baud; }

TEST(TokenBucket, WithoutBaudEverythingGoesAtOnce) {
    TokenBucket bucket(0, k_t0);
    EXPECT_FALSE(bucket.limited());
    EXPECT_EQ(bucket.take(1'000'000, k_t0), 1'000'000U);
    EXPECT_EQ(bucket.wait_for_next(k_t0), Duration::zero());
}

TEST(TokenBucket, IdleLineSendsOneByteAtOnceThenOneByteTimeApart) {
    TokenBucket bucket(9600, k_t0);
    EXPECT_EQ(bucket.take(10, k_t0), 1U);
    const Duration wait = bucket.wait_for_next(k_t0);
    EXPECT_EQ(wait, nanoseconds(1'041'667));  // 10 bits at 9600 baud, rounded up
    EXPECT_EQ(bucket.take(9, k_t0 + wait - nanoseconds(1)), 0U);
    EXPECT_EQ(bucket.take(9, k_t0 + wait), 1U);
}

TEST(TokenBucket, IdleLineBanksNoMoreThanOneByte) {
    TokenBucket bucket(19200, k_t0);
    EXPECT_EQ(bucket.take(0, k_t0), 0U);
    EXPECT_EQ(bucket.take(500, k_t0 + seconds(10)), 1U);
}

TEST(TokenBucket, BacklogKeepsCreditAcrossLateWakeUps) {
    // Woken every 300 ms instead of every byte time, the backlog still moves at exactly
    // the line rate: 1920 bytes a second at 19200 baud.
    TokenBucket bucket(19200, k_t0);
    std::size_t sent = bucket.take(1'000'000, k_t0);
    for (TimePoint now = k_t0 + milliseconds(300); now <= k_t0 + seconds(30); now += milliseconds(300)) {
        sent += bucket.take(1'000'000, now);
    }
    EXPECT_EQ(sent, 1U + 30 * 1920);
}

TEST(TokenBucket, SlowSpeedsWithFractionalByteRates) {
    struct Case {
        std::uint32_t baud;
        int seconds_run;
        std::size_t expected;  // bytes after the first, which goes at once
    };
    for (const Case& c : {Case{75, 2, 15}, Case{110, 10, 110}, Case{300, 7, 210}, Case{5, 20, 10}}) {
        TokenBucket bucket(c.baud, k_t0);
        std::size_t sent = bucket.take(100'000, k_t0);
        TimePoint now = k_t0;
        while (now < k_t0 + seconds(c.seconds_run)) {
            now = std::min(now + bucket.wait_for_next(now), k_t0 + seconds(c.seconds_run));
            sent += bucket.take(100'000, now);
        }
        EXPECT_EQ(sent, 1 + c.expected) << "baud " << c.baud;
    }
}

TEST(TokenBucket, MebibyteAt19200TakesExactlyItsLineTimeDespiteJitter) {
    // Driven the way the event loop drives it: wake when the next byte is due, but late
    // by a random amount, taking whatever is allowed.
    constexpr std::size_t total = 1 << 20;
    TokenBucket bucket(19200, k_t0);
    std::mt19937_64 jitter_source(7);
    std::uniform_int_distribution<std::int64_t> jitter_us(0, 3000);
    TimePoint now = k_t0;
    std::size_t sent = bucket.take(total, now);
    while (sent < total) {
        now += bucket.wait_for_next(now) + std::chrono::microseconds(jitter_us(jitter_source));
        sent += bucket.take(total - sent, now);
    }
    const std::int64_t expected_ns = line_ns(total - 1, 19200);
    const std::int64_t elapsed_ns = (now - k_t0).count();
    EXPECT_GE(elapsed_ns, expected_ns);
    EXPECT_LE(elapsed_ns, expected_ns + 3'000'000);  // at most the last wake-up's lateness
}

TEST(TokenBucket, CreditIsForgottenOnceTheBacklogClears) {
    TokenBucket bucket(9600, k_t0);
    ASSERT_EQ(bucket.take(2, k_t0), 1U);
    EXPECT_EQ(bucket.take(1, k_t0 + milliseconds(100)), 1U);  // backlog cleared here
    EXPECT_EQ(bucket.take(50, k_t0 + seconds(5)), 1U);
}

}  // namespace
}  // namespace linesim
