/*
 * Puts FasterClock over a hand-driven clock to check that its time and its waits use the same
 * factor. The recorded waits show what reached the underlying clock.
 */
#include "remote/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace cfyremote {
namespace {

// Records the waits asked of it; time moves only when a wait runs out.
class RecordingClock final : public Clock {
public:
    [[nodiscard]] std::int64_t now_ms() override { return m_now_ms; }
    [[nodiscard]] short wait_fd(int, short, std::int64_t timeout_ms) override {
        waits_ms.push_back(timeout_ms);
        m_now_ms += timeout_ms;
        return 0;
    }
    std::vector<std::int64_t> waits_ms;

private:
    std::int64_t m_now_ms = 5000;
};

TEST(FasterClock, EveryWaitTakesItsShareOfRealTimeAndTheClockKeepsPace) {
    RecordingClock real;
    FasterClock fast(real, 10);
    EXPECT_EQ(fast.now_ms(), 50000);
    EXPECT_EQ(fast.wait_fd(0, 0, 10989), 0);  // 200 ticks
    // The wait of 10989 is divided by 10 and cut to 1098 real milliseconds, which read back as
    // 10980.
    EXPECT_EQ(fast.now_ms(), 50000 + 10980) << "a time-out lasts, in its own time, what it asked for";
    EXPECT_EQ(fast.wait_fd(0, 0, 3), 0);
    EXPECT_EQ(fast.wait_fd(0, 0, 0), 0);
    // A wait of 3 is raised to 1, while 0 stays 0.
    EXPECT_EQ(real.waits_ms, (std::vector<std::int64_t>{1098, 1, 0})) << "a short wait never becomes a spin";
}

}  // namespace
}  // namespace cfyremote
