#include "link/block_confirm.h"

#include <gtest/gtest.h>

namespace cfy::link {
namespace {

TEST(LineHealth, TrustsTheFirstCopyOfALongBlockOnceItHasCarriedEnoughWithoutAFault) {
    constexpr auto k_long = static_cast<std::size_t>(k_unproven_line_block_bytes + 1);
    LineHealth health;
    EXPECT_TRUE(health.trusts_first_copy(k_long - 1));
    EXPECT_FALSE(health.trusts_first_copy(k_long));
    health.clean(static_cast<std::size_t>(k_proving_bytes) - 1);
    EXPECT_FALSE(health.trusts_first_copy(k_long));
    health.clean(1);
    EXPECT_TRUE(health.trusts_first_copy(k_long));
    health.fault();
    EXPECT_FALSE(health.trusts_first_copy(1)) << "a noisy line trusts no first copy";
}

TEST(LineHealth, IsNoisyFromAFaultUntilAWindowOfCleanBlocks) {
    LineHealth health;
    EXPECT_FALSE(health.noisy()) << "a new line is taken as clean";
    health.fault();
    EXPECT_TRUE(health.noisy());
    EXPECT_EQ(health.faults(), 1);
    for (int i = 0; i < k_clean_blocks_window - 1; ++i) health.clean(1);
    EXPECT_TRUE(health.noisy());
    health.clean(1);
    EXPECT_FALSE(health.noisy());
    health.fault();
    EXPECT_TRUE(health.noisy());
    EXPECT_EQ(health.faults(), 2);
}

}  // namespace
}  // namespace cfy::link
