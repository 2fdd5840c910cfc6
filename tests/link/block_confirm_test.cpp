/*
 * Pins down when a block read from a noisy line may be handed on. The table test keeps a list of
 * copies in one BlockConfirm, asks for a deliverable copy without and then with backing, and
 * compares the answers with the expected text. Further tests step the request count up to the last
 * tries and feed clean and faulty blocks to LineHealth.
 */
#include "link/block_confirm.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::bytes_of;

// Holds the arguments of one keep() call. The valid flag is set by hand, not worked out from the
// data, so a damaged copy can still carry the right text.
struct Kept {
    bool valid;
    int type;
    int check;
    const char* data;
};
struct DeliverCase {
    const char* name;
    std::vector<Kept> copies;
    const char* agreed;  // delivered once two copies agree (nullptr: none)
    const char* backed;  // delivered in the sender's last tries
};

TEST(BlockConfirm, AValidCopyIsDeliveredWhenAnotherAgreesOrInTheLastTriesBacksIt) {
    // "rigXt" and "Xight" miss "right" in one place each, index 3 and index 0, so between them
    // they confirm the five bytes. "rigXt" and "rigYt" both miss index 3, so nothing confirms the
    // 'h'. "riXXt" does not count with two wrong bytes, although "Xight" matches at both places.
    const DeliverCase cases[] = {
        {"one copy", {{true, 'D', 7, "right"}}, nullptr, nullptr},
        {"two valid copies agree", {{true, 'D', 7, "right"}, {true, 'D', 7, "right"}}, "right", "right"},
        {"two valid copies differ", {{true, 'D', 7, "right"}, {true, 'D', 9, "wrung"}}, nullptr, nullptr},
        {"another type", {{true, 'D', 7, "right"}, {true, 'E', 7, "right"}}, nullptr, nullptr},
        {"a damaged copy the same but for its header",
         {{false, 'D', 7, "right"}, {true, 'D', 7, "right"}},
         nullptr,
         "right"},
        {"two damaged in one byte each",
         {{false, 'D', 7, "rigXt"}, {false, 'D', 7, "Xight"}, {true, 'D', 7, "right"}},
         nullptr,
         "right"},
        {"one damaged in one byte", {{false, 'D', 7, "rigXt"}, {true, 'D', 7, "right"}}, nullptr, nullptr},
        {"two damaged in the same byte",
         {{false, 'D', 7, "rigXt"}, {false, 'D', 7, "rigYt"}, {true, 'D', 7, "right"}},
         nullptr,
         nullptr},
        {"damaged in two bytes",
         {{false, 'D', 7, "riXXt"}, {false, 'D', 7, "Xight"}, {true, 'D', 7, "right"}},
         nullptr,
         nullptr},
        {"damaged in one byte and in the check",
         {{false, 'D', 8, "rigXt"}, {false, 'D', 8, "Xight"}, {true, 'D', 7, "right"}},
         nullptr,
         nullptr},
        {"damaged in one byte, shorter",
         {{false, 'D', 7, "righ"}, {false, 'D', 7, "Xight"}, {true, 'D', 7, "right"}},
         nullptr,
         nullptr},
        {"damaged copies alone", {{false, 'D', 7, "right"}, {false, 'D', 7, "right"}}, nullptr, nullptr},
        {"the valid copy that is backed, not the first",
         {{true, 'D', 9, "wXong"}, {false, 'D', 7, "rigXt"}, {false, 'D', 7, "Xight"}, {true, 'D', 7, "right"}},
         nullptr,
         "right"},
    };
    for (const DeliverCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockConfirm copies;
        for (const Kept& k : c.copies) copies.keep(k.valid, k.type, k.check, bytes_of(k.data));
        // Both questions go to the same object, so asking without backing must leave the copies in
        // place for the second answer.
        for (const auto& [backing, wanted] : {std::pair{false, c.agreed}, std::pair{true, c.backed}}) {
            const BlockCopy* copy = copies.deliverable(backing);
            if (wanted == nullptr) {
                EXPECT_EQ(copy, nullptr) << "backing " << backing;
            } else {
                ASSERT_NE(copy, nullptr) << "backing " << backing;
                EXPECT_EQ(copy->data, bytes_of(wanted));
            }
        }
    }
}

TEST(BlockConfirm, CountsTheRequestsUntilTheSendersLastTriesAndForgetsAllForANewBlock) {
    BlockConfirm copies;
    for (int i = 0; i < 10 - k_last_tries; ++i) {
        EXPECT_FALSE(copies.at_last_tries(10)) << i;
        copies.asked_again();
    }
    EXPECT_TRUE(copies.at_last_tries(10));
    // Two agreeing copies would be deliverable, so a null answer after clear() shows that they
    // were dropped.
    copies.keep(true, 'D', 7, bytes_of("right"));
    copies.keep(true, 'D', 7, bytes_of("right"));
    copies.clear();
    EXPECT_EQ(copies.asked(), 0);
    EXPECT_EQ(copies.deliverable(true), nullptr);
}

TEST(LineHealth, TrustsTheFirstCopyOfALongBlockOnceItHasCarriedEnoughWithoutAFault) {
    constexpr auto k_long = static_cast<std::size_t>(k_unproven_line_block_bytes + 1);
    LineHealth health;
    EXPECT_TRUE(health.trusts_first_copy(k_long - 1));
    EXPECT_FALSE(health.trusts_first_copy(k_long));
    // Clean bytes add up over calls: one short of k_proving_bytes is not enough, and the single
    // byte that follows reaches it exactly.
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
    // The window counts blocks, not bytes, so blocks of one byte fill it.
    for (int i = 0; i < k_clean_blocks_window - 1; ++i) health.clean(1);
    EXPECT_TRUE(health.noisy());
    health.clean(1);
    EXPECT_FALSE(health.noisy());
    health.fault();
    EXPECT_TRUE(health.noisy());
    // The clean window ends the noise but does not reset the fault count.
    EXPECT_EQ(health.faults(), 2);
}

}  // namespace
}  // namespace cfy::link
