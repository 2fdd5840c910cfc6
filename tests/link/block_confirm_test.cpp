#include "link/block_confirm.h"

#include <gtest/gtest.h>

#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::bytes_of;

TEST(BlockConfirm, ABlockCountsOnceTwoCopiesAgreeInTypeAndData) {
    BlockConfirm copies;
    EXPECT_FALSE(copies.agrees('D', bytes_of("right")));
    EXPECT_FALSE(copies.agrees('D', bytes_of("wrong")));
    EXPECT_FALSE(copies.agrees('E', bytes_of("right")));
    EXPECT_TRUE(copies.agrees('D', bytes_of("right")));
    copies.clear();
    EXPECT_FALSE(copies.agrees('D', bytes_of("right")));
}

TEST(LineHealth, IsNoisyFromAFaultUntilAWindowOfCleanBlocks) {
    LineHealth health;
    EXPECT_FALSE(health.noisy()) << "a new line is taken as clean";
    health.fault();
    EXPECT_TRUE(health.noisy());
    EXPECT_EQ(health.faults(), 1);
    for (int i = 0; i < k_clean_blocks_window - 1; ++i) health.clean();
    EXPECT_TRUE(health.noisy());
    health.clean();
    EXPECT_FALSE(health.noisy());
    health.fault();
    EXPECT_TRUE(health.noisy());
    EXPECT_EQ(health.faults(), 2);
}

}  // namespace
}  // namespace cfy::link
