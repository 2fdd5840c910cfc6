#include "link/transfer_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "link/comport.h"
#include "link/msg.h"

namespace cfy::link {
namespace {

// Starts at 5000 rather than 0, so the figures come out right only if the meter works from the
// time elapsed and not from the reading itself.
TransferMeter meter_at(std::int64_t total, std::int64_t done, std::int64_t elapsed_ms) {
    TransferMeter meter;
    meter_start(meter, total, 5000);
    meter_update(meter, done, 5000 + elapsed_ms);
    return meter;
}

TEST(TransferMeter, FiguresOfAKnownSize) {
    struct Case {
        std::int64_t total, done, elapsed_ms;
        const char* figures;
        const char* bar;
    };
    // In the second case 440,320 bytes in 229.333 s make 1,920 bytes/s. The 608,256 bytes left
    // take 316.8 s, shown as 5:17, while 41.99 percent is cut down to 41.
    const Case cases[] = {
        {1'048'576, 0, 0, "0%  0 of 1,048,576 bytes  0 bytes/s", ".........."},
        {1'048'576, 440'320, 229'333, "41%  440,320 of 1,048,576 bytes  1,920 bytes/s  5:17 left", "####......"},
        {26'000'000, 1'920, 1'000, "0%  1,920 of 26,000,000 bytes  1,920 bytes/s  3:45:41 left", ".........."},
        {4096, 4096, 2'000, "100%  4,096 of 4,096 bytes  2,048 bytes/s  0:00 left", "##########"},
    };
    for (const Case& c : cases) {
        const TransferMeter meter = meter_at(c.total, c.done, c.elapsed_ms);
        EXPECT_EQ(meter_figures(meter), c.figures);
        EXPECT_EQ(meter_bar(meter, 10), c.bar);
    }
}

TEST(TransferMeter, UnknownSizeShowsBytesAndRateOnly) {
    // A total of 0 and a total already passed, 3000 bytes of 1000, both count as unknown, so there
    // is no percentage, no time left and an empty bar.
    for (std::int64_t total : {0, 1000}) {
        const TransferMeter meter = meter_at(total, 3000, 1500);
        EXPECT_EQ(meter_percent(meter), -1);
        EXPECT_EQ(meter_seconds_left(meter), -1);
        EXPECT_EQ(meter_figures(meter), "3,000 bytes  2,000 bytes/s");
        EXPECT_EQ(meter_bar(meter, 4), "....");
    }
}

TEST(TransferMeter, TimeLeftMatchesASteadyRate) {
    // 1 MiB at 1,920 bytes a second takes 546 s; a quarter of the way in, three quarters
    // of that are left.
    const TransferMeter meter = meter_at(1'048'576, 262'144, 136'533);
    // The exact figure is 786,432 bytes at 1,920 a second, or 409.6 s.
    EXPECT_EQ(meter_seconds_left(meter), 410);
}

// A file that came in within the clock's resolution has no rate to reckon with, but
// nothing is left of it either.
TEST(TransferMeter, AFileInWithinOneTickHasNothingLeft) {
    const TransferMeter meter = meter_at(4096, 4096, 0);
    EXPECT_EQ(meter_seconds_left(meter), 0);
    EXPECT_NE(meter_figures(meter).find("0:00 left"), std::string::npos);
}

TEST(TransferMeter, ScreenLinesFitAStatusLine) {
    struct Case {
        std::int64_t total, done, elapsed_ms;
        const char* bar;
        const char* amount;
    };
    const Case cases[] = {
        {1'048'576, 440'320, 229'333, "[############...................]  41%  5:17 left",
         "440,320 of 1,048,576 bytes  1,920 bytes/s"},
        {26'000'000, 1'920, 1'000, "[...............................]   0%  3:45:41 left",
         "1,920 of 26,000,000 bytes  1,920 bytes/s"},
        {4096, 4096, 2'000, "[###############################] 100%  0:00 left", "4,096 of 4,096 bytes  2,048 bytes/s"},
        {0, 3000, 1500, "", "3,000 bytes  2,000 bytes/s"},
        {1000, 3000, 1500, "", "3,000 bytes  2,000 bytes/s"},
    };
    for (const Case& c : cases) {
        const TransferMeter meter = meter_at(c.total, c.done, c.elapsed_ms);
        EXPECT_EQ(meter_bar_line(meter, 53), c.bar);
        EXPECT_EQ(meter_amount_line(meter), c.amount);
        // The limit is tight: the bracketed bar takes 33 characters, the percentage 5 and "
        // 3:45:41 left" 14, which makes 52 of 53.
        EXPECT_LE(meter_bar_line(meter, 53).size(), 53u);
    }
    // A first estimate of months is left out rather than overflow the line.
    EXPECT_EQ(meter_bar_line(meter_at(26'000'000, 1, 3'000), 53), "[...............................]   0%");
}

TEST(TransferMeter, AFinishedFileIsWhatHasMoved) {
    // A translated file arrives smaller or larger than its source's entry said.
    for (std::int64_t total : {0, 5000, 9000}) {
        TransferMeter meter = meter_at(total, 6000, 3000);
        // Finishing replaces the total with the 6,000 bytes moved and takes the rate over the full
        // 4 s, not the 3 s of the last update: 1,500 bytes/s.
        meter_finish(meter, 5000 + 4000);
        EXPECT_EQ(meter_figures(meter), "100%  6,000 of 6,000 bytes  1,500 bytes/s  0:00 left");
    }
}

TEST(TransferMeter, ShownAtMostFourTimesASecondAndAlwaysAtTheEnd) {
    TransferMeter meter;
    meter_start(meter, 10'000, 0);
    EXPECT_TRUE(meter_due(meter));
    meter_update(meter, 100, 100);
    EXPECT_FALSE(meter_due(meter));
    // A quarter of a second after the start the meter is due again; the refusal at 100 ms did not
    // restart the interval.
    meter_update(meter, 200, 250);
    EXPECT_TRUE(meter_due(meter));
    // Only 10 ms later, but all 10,000 bytes are in, and the final state has to be shown.
    meter_update(meter, 10'000, 260);
    EXPECT_TRUE(meter_due(meter));
}

}  // namespace
}  // namespace cfy::link

namespace cfy::link {
namespace {

// A fetch over a simulated line, block by block, on a simulated clock: each copy of a
// block takes its bytes and a header at the line's speed, and the acknowledgement a
// turn-round; on a new line each long block comes twice until the line has proved
// clean, by the receiver's own rule. The figures must stay close to what is to come.
class MeterOnALine : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        msg_reset();
        comport_reset();
    }

    struct Line {
        int baud;
        std::int64_t file;
        int block;
        bool proved;  // the line proved clean before the file (no second copies)
    };

    // The worst error of the time left and of the rate, from 5 % of the file on, as a
    // share of the truth.
    static std::pair<double, double> worst_errors(const Line& line) {
        constexpr int k_header = 8;
        constexpr double k_turn_ms = 15;
        MsgState& m = msg_state();
        if (line.proved) m.health.clean(k_proving_bytes);
        comport_state().com_is_open = true;
        comport_state().baud = line.baud;
        const double ms_per_byte = 10'000.0 / line.baud;
        // First the schedule: when each block is in, and what the line carried until then.
        std::vector<double> in_at;
        std::vector<std::int64_t> carried_at;
        LineHealth health = m.health;
        double t = 0;
        std::int64_t carried = 0;
        for (std::int64_t done = 0; done < line.file; done += line.block) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(line.block, line.file - done));
            const int copies = health.trusts_first_copy(size) ? 1 : 2;
            t += copies * ((static_cast<double>(size) + k_header) * ms_per_byte + k_turn_ms);
            carried += copies * static_cast<std::int64_t>(size);
            health.clean(size * static_cast<std::size_t>(copies));
            in_at.push_back(t);
            carried_at.push_back(carried);
        }
        const double end = t;
        TransferMeter meter;
        meter_start(meter, line.file, 0);
        double worst_left = 0, worst_rate = 0;
        std::int64_t done = 0;
        for (std::size_t i = 0; i < in_at.size(); ++i) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(line.block, line.file - done));
            done += static_cast<std::int64_t>(size);
            m.data_carried = carried_at[i];
            m.health.clean(size * (m.health.trusts_first_copy(size) ? 1 : 2));
            meter_update(meter, done, static_cast<std::int64_t>(in_at[i]));
            const double truth_s = (end - in_at[i]) / 1000.0;
            if (done * 20 < line.file || truth_s < 5) continue;  // before 5 %, and the last seconds
            // The time left is shown in whole seconds, rounded up: one second of it is not error.
            const double left = static_cast<double>(meter_seconds_left(meter));
            worst_left = std::max(worst_left, std::max(0.0, std::abs(left - truth_s) - 1.0) / truth_s);
            const double rate_truth = static_cast<double>(line.file - done) / truth_s;
            worst_rate =
                std::max(worst_rate, std::abs(static_cast<double>(meter_rate(meter)) - rate_truth) / rate_truth);
        }
        return {worst_left, worst_rate};
    }
};

TEST_F(MeterOnALine, TimeLeftAndRateAreWithinATenthOfTheTruthFromFivePercentOn) {
    const Line lines[] = {
        {19200, 200'000, 4096, false}, {19200, 200'000, 4096, true},     {19200, 64'000, 1024, false},
        {19200, 64'000, 1024, true},   {115200, 1'000'000, 4096, false}, {9600, 40'000, 4096, false},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(testing::Message() << line.baud << " baud, " << line.file << " bytes in " << line.block
                                        << (line.proved ? ", proved line" : ", new line"));
        reset();
        const auto [left, rate] = worst_errors(line);
        EXPECT_LE(left, 0.10);
        EXPECT_LE(rate, 0.10);
    }
}

TEST_F(MeterOnALine, BeforeAnythingHasMovedThePortsSpeedGivesTheFigures) {
    comport_state().com_is_open = true;
    comport_state().baud = 19200;
    TransferMeter meter;
    meter_start(meter, 192'000, 0);
    EXPECT_EQ(meter_rate(meter), 1920);
    EXPECT_EQ(meter_seconds_left(meter), 100);
}

}  // namespace
}  // namespace cfy::link
