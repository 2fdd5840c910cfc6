/*
 * Checks the exact text of the statistics report, including the order of its lines.
 */
#include "tools/linesim/line_stats.h"

#include <gtest/gtest.h>

namespace linesim {
namespace {

TEST(LineStats, ReportHasOneKeyValueLinePerFigure) {
    LineReport report;
    // Only five values are given, so the sixth, the injected count, is zero and must still be
    // printed.
    report.a_to_b = {1048576, 1048570, 12, 6, 0};
    report.b_to_a = {4100, 4000, 0, 0, 100, 7};
    // 546,134 ms has to appear as seconds with three decimals, 546.134.
    report.duration = std::chrono::milliseconds(546'134);
    EXPECT_EQ(format_report(report),
              "linesim statistics\n"
              "duration_s=546.134\n"
              "a_to_b_bytes_in=1048576\n"
              "a_to_b_bytes_out=1048570\n"
              "a_to_b_bits_flipped=12\n"
              "a_to_b_bytes_dropped=6\n"
              "a_to_b_bytes_discarded=0\n"
              "a_to_b_bytes_injected=0\n"
              "b_to_a_bytes_in=4100\n"
              "b_to_a_bytes_out=4000\n"
              "b_to_a_bits_flipped=0\n"
              "b_to_a_bytes_dropped=0\n"
              "b_to_a_bytes_discarded=100\n"
              "b_to_a_bytes_injected=7\n");
}

}  // namespace
}  // namespace linesim
