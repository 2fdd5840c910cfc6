#include "link/block_vote.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::bytes_of;

constexpr int k_seq = '0';
constexpr int k_type = 'D';
constexpr const char* k_block = "right";  // what the sender sent

int sum_of(const std::string& data) {
    unsigned sum = k_seq + static_cast<unsigned>(std::string(k_block).size() + 1) + k_type;
    for (const char c : data) sum += static_cast<std::uint8_t>(c);
    return static_cast<int>(sum & 0xFF);
}

// One copy as it came: its data, and its check byte off the sender's by `check_off`. Its
// length byte is the sender's whatever data it lost or gained.
struct Came {
    std::string data;
    int check_off = 0;
};

BlockCopy copy_of(const Came& c) {
    BlockCopy copy{false, k_seq, static_cast<int>(std::string(k_block).size() + 1), k_type,
                   (sum_of(k_block) + c.check_off) & 0xFF, bytes_of(c.data)};
    copy.valid = copy.sums_up();
    return copy;
}

struct VoteCase {
    const char* name;
    std::vector<Came> copies;
    const char* before_last;  // delivered before the sender's last tries (nullptr: ask again)
    const char* at_last;      // delivered in them
};

// "shght": 's' = 'r' + 1 and 'h' = 'i' - 1, damaged in two bytes in a way the sum misses.
TEST(BlockVote, DecidesEachSetOfCopies) {
    const VoteCase cases[] = {
        {"a lone valid copy", {{"right"}}, nullptr, "right"},
        {"two valid copies that agree", {{"right"}, {"right"}}, "right", "right"},
        {"two copies differing in one byte", {{"right"}, {"riXht"}}, nullptr, "right"},
        {"two damaged copies differing in one byte", {{"rigXt"}, {"rigYt"}}, nullptr, nullptr},
        {"three copies each with one error in a different place", {{"Xight"}, {"rXght"}, {"riXht"}}, "right", "right"},
        {"a valid copy that two damaged copies back", {{"rXght"}, {"riXht"}, {"right"}}, "right", "right"},
        {"a copy damaged in its check byte, backed", {{"right", 1}, {"right"}, {"riXht"}}, "right", "right"},
        {"two valid copies that differ", {{"shght"}, {"right"}}, nullptr, nullptr},
        {"one that passed the sum damaged, outvoted", {{"shght"}, {"right"}, {"rigXt"}}, "right", "right"},
        {"one that passed the sum damaged, damaged copies against it",
         {{"shght"}, {"rigXt"}, {"riXht"}},
         "right",
         "right"},
        {"one that passed the sum damaged, alone against a damaged copy", {{"shght"}, {"rigXt"}}, nullptr, nullptr},
        {"copies of different lengths: the ones of the block's length decide",
         {{"rigght"}, {"Xight"}, {"righ"}, {"rXght"}, {"riXht"}},
         "right",
         "right"},
        {"copies that lost the same byte agree but do not sum up", {{"righ"}, {"righ"}, {"right"}}, nullptr, "right"},
        {"a copy that gained a byte backs no one", {{"rightt"}, {"right"}}, nullptr, "right"},
        {"damaged copies tied everywhere they differ", {{"Xight"}, {"rXght"}}, nullptr, nullptr},
        {"a damage shared by two copies in each byte it changed: the sum's own limit",
         {{"shght"}, {"sight"}, {"rhght"}},
         "shght",
         "shght"},
    };
    for (const VoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockVote copies;
        for (const Came& came : c.copies) copies.keep(copy_of(came));
        for (const auto& [last, wanted] : {std::pair{false, c.before_last}, std::pair{true, c.at_last}}) {
            const std::optional<BlockCopy> block = copies.decide(last);
            if (wanted == nullptr) {
                EXPECT_FALSE(block.has_value()) << "last tries " << last;
                continue;
            }
            ASSERT_TRUE(block.has_value()) << "last tries " << last;
            EXPECT_EQ(block->data, bytes_of(wanted)) << "last tries " << last;
            EXPECT_EQ(block->type, k_type);
            EXPECT_TRUE(block->sums_up());
        }
    }
}

TEST(BlockVote, KeepsNoMoreCopiesThanASenderHasTriesAndForgetsAllForANewBlock) {
    BlockVote copies;
    for (std::size_t i = 0; i < k_most_copies + 3; ++i) copies.keep(copy_of({"Xight"}));
    EXPECT_EQ(copies.kept(), k_most_copies);
    for (int i = 0; i < 10 - k_last_tries; ++i) {
        EXPECT_FALSE(copies.at_last_tries(10)) << i;
        copies.asked_again();
    }
    EXPECT_TRUE(copies.at_last_tries(10));
    copies.clear();
    EXPECT_EQ(copies.asked(), 0);
    EXPECT_EQ(copies.kept(), 0U);
    EXPECT_FALSE(copies.decide(true).has_value());
}

}  // namespace
}  // namespace cfy::link
