/*
 * Checks the arithmetic and the text of the transfer meter. A meter is started with a total and a
 * clock reading, updated with the bytes done and a later reading, and then asked for its
 * percentage, rate, time left and bar. The times are plain arguments, so no clock is needed and
 * the results are exact.
 */
#include "link/transfer_meter.h"

#include <gtest/gtest.h>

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
