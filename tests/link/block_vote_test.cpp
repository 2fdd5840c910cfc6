#include "link/block_vote.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

using test::bytes_of;

constexpr int k_seq = '0';
constexpr int k_type = 'D';
// What the sender sent: a word the cases damage, then bytes that every copy carries whole
// (a block of a realistic length: the vote weighs the damages against it).
constexpr const char* k_word = "right";
const std::string k_tail(59, '.');
const std::string k_block = k_word + k_tail;

int sum_of(const std::string& data) {
    unsigned sum = k_seq + static_cast<unsigned>(k_block.size() + 1) + k_type;
    for (const char c : data) sum += static_cast<std::uint8_t>(c);
    return static_cast<int>(sum & 0xFF);
}

// One copy as it came: its word, and its check byte off the sender's by `check_off`. Its
// length byte is the sender's whatever data it lost or gained.
struct Came {
    std::string word;
    int check_off = 0;
};

BlockCopy copy_of(const Came& c) {
    BlockCopy copy{false,
                   k_seq,
                   static_cast<int>(k_block.size() + 1),
                   k_type,
                   (sum_of(k_block) + c.check_off) & 0xFF,
                   bytes_of(c.word + k_tail)};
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
        {"copies that lost the same byte agree but do not sum up", {{"righ"}, {"righ"}, {"right"}}, nullptr, nullptr},
        {"a copy that gained a byte backs no one", {{"rightt"}, {"right"}}, nullptr, nullptr},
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
            EXPECT_EQ(block->data, bytes_of(wanted + k_tail)) << "last tries " << last;
            EXPECT_EQ(block->type, k_type);
            EXPECT_TRUE(block->sums_up());
        }
    }
}

// A long block on a very noisy line: every copy damaged in many bytes. Three such copies
// may well share a damage somewhere and settle nothing; more copies outvote any pair.
TEST(BlockVote, ALongBlockIsPutTogetherFromManyDamagedCopiesNotFromThreeOfThem) {
    std::mt19937 random(7);
    BlockCopy sent{true, k_seq, 0, k_type, 0, std::vector<std::uint8_t>(4096)};
    for (std::uint8_t& b : sent.data) b = static_cast<std::uint8_t>(random());
    sent.length = static_cast<int>((sent.data.size() + 1) & 0xFF);
    unsigned sum = static_cast<unsigned>(sent.sequence + sent.length + sent.type);
    for (const std::uint8_t b : sent.data) sum += b;
    sent.check = static_cast<int>(sum & 0xFF);
    BlockVote copies;
    for (int n = 1; n <= 6; ++n) {
        BlockCopy copy = sent;
        for (int flip = 0; flip < 40; ++flip) {  // each copy's damages in bytes of its own
            const std::size_t at = static_cast<std::size_t>(n - 1) * 600 + static_cast<std::size_t>(flip) * 15;
            copy.data[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        copy.valid = copy.sums_up();
        copies.keep(copy);
        const std::optional<BlockCopy> block = copies.decide(false);
        if (n <= 3) {
            EXPECT_FALSE(block.has_value()) << n << " copies";
        } else {
            ASSERT_TRUE(block.has_value()) << n << " copies";
            EXPECT_EQ(block->data, sent.data);
        }
    }
}

TEST(BlockVote, ALoneValidCopyIsNotTakenWhereACopyOfTheBlockBrokeOff) {
    BlockVote copies;
    copies.damage_seen();
    copies.keep(copy_of({"right"}));
    EXPECT_FALSE(copies.decide(true).has_value());
    copies.keep(copy_of({"right"}));
    EXPECT_TRUE(copies.decide(false).has_value()) << "a second copy that agrees is enough";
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
