/*
 * Feeds LineHealth sequences of clean blocks, faults, damages and silences and checks what it then
 * answers: whether a first copy is trusted, whether the line is noisy, and what became of blocks
 * taken on trust. Every test starts from a fresh LineHealth, so the order of its calls is the
 * whole input. Clean traffic counts in two ways: noise ends after a number of blocks, while the
 * proof of a line and the window after a block taken on trust go by bytes.
 */
#include "link/block_confirm.h"

#include <gtest/gtest.h>

#include <vector>

namespace cfy::link {
namespace {

TEST(LineHealth, TrustsTheFirstCopyOfALongBlockOnceItHasCarriedEnoughWithoutAFault) {
    constexpr auto k_long = static_cast<std::size_t>(k_unproven_line_block_bytes + 1);
    LineHealth health;
    EXPECT_TRUE(health.trusts_first_copy(k_long - 1));
    EXPECT_FALSE(health.trusts_first_copy(k_long));
    // Clean bytes add up over calls: k_proving_bytes - 1 leaves the line unproved, and the single
    // byte that follows completes the sum.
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
    // These blocks are one byte each, so it is their number that ends the noise: the window less
    // one is not enough, the next block is.
    for (int i = 0; i < k_clean_blocks_window - 1; ++i) health.clean(1);
    EXPECT_TRUE(health.noisy());
    health.clean(1);
    EXPECT_FALSE(health.noisy());
    health.fault();
    EXPECT_TRUE(health.noisy());
    // The clean window ended the noise but not the count: one fault before it and one after make
    // 2.
    EXPECT_EQ(health.faults(), 2);
}

// A receiver that can fetch again takes long blocks on an unproved line on trust. What it
// so took is kept once a window of clean blocks has passed after the last of it; a damage,
// a loss or a repeat before then puts it in doubt, and nothing else does.
TEST(LineHealth, WhatWasTakenOnTrustIsKeptAfterACleanWindowAndInDoubtAfterAFaultBefore) {
    constexpr auto k_long = static_cast<std::size_t>(k_unproven_line_block_bytes + 1);
    constexpr auto k_window = static_cast<std::size_t>(k_trust_window_bytes);
    enum class Event { take, clean, fault, damage, silence_then_fault, window, window_but_one, end_trust };
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool broken;
        bool settled;
    };
    // Neither broken nor settled is the state in between: a block was taken and its window is
    // still open.
    const std::vector<Case> cases{
        {"nothing taken", {}, false, true},
        {"taken, not yet judged", {Event::take, Event::window_but_one}, false, false},
        {"taken, then a clean window", {Event::take, Event::window}, false, true},
        {"a fault after a block taken", {Event::take, Event::fault}, true, false},
        {"a damage within the window", {Event::take, Event::window_but_one, Event::damage}, true, false},
        {"a fault with nothing taken yet", {Event::fault, Event::take}, false, true},
        {"a fault after the window", {Event::take, Event::window, Event::fault}, false, true},
        {"a second block taken starts the window again",
         {Event::take, Event::clean, Event::take, Event::window_but_one, Event::fault},
         true,
         false},
        {"an echo of a silence", {Event::take, Event::silence_then_fault}, false, false},
        {"the trust ended first", {Event::take, Event::end_trust, Event::fault}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineHealth health;
        for (const Event e : c.events) {
            switch (e) {
            case Event::take:
                // In the case that begins with a fault the line is already noisy, so nothing is
                // taken and the result stays settled.
                if (!health.may_take_on_trust(k_long)) break;
                // Counted as clean before it is marked as taken, so the block's own bytes do not
                // help to fill the window that starts after it.
                health.clean(k_long);
                health.taken_on_trust(k_long);
                break;
            case Event::clean: health.clean(k_long); break;
            case Event::fault: health.fault(); break;
            case Event::damage: health.damage(); break;
            case Event::silence_then_fault:
                health.silence();
                health.fault();
                break;
            case Event::window: health.clean(k_window); break;
            case Event::window_but_one: health.clean(k_window - 1); break;
            case Event::end_trust: health.end_trust(); break;
            }
        }
        EXPECT_EQ(health.trust_broken(), c.broken);
        EXPECT_EQ(health.trust_settled(), c.settled);
    }
}

TEST(LineHealth, TakesOnTrustOnlyWhatItWouldConfirm) {
    constexpr auto k_long = static_cast<std::size_t>(k_unproven_line_block_bytes + 1);
    LineHealth health;
    EXPECT_FALSE(health.may_take_on_trust(k_long - 1)) << "a short block needs no trust";
    EXPECT_TRUE(health.may_take_on_trust(k_long));
    health.clean(static_cast<std::size_t>(k_proving_bytes));
    EXPECT_FALSE(health.may_take_on_trust(k_long)) << "a proved line trusts it anyway";
    health.fault();
    EXPECT_FALSE(health.may_take_on_trust(k_long)) << "a noisy line confirms every block";
}

}  // namespace
}  // namespace cfy::link
