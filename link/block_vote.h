// Deciding a received block from all the copies of it that came. The 8-bit sum misses a
// damage that changes the sum by a multiple of 256 (two flips of the same bit in opposite
// directions, for one), and on a line that damages many blocks such a copy is no rarity;
// yet every copy, damaged or not, says something about each byte of the block. So the
// receiver keeps every copy of the current block that it read in full and lets them vote,
// byte by byte (the type, length and check bytes too), among the copies of the same data
// count: a copy that lost or gained a byte is out of step with the others and votes only
// among copies of its own count.
//
// A block is settled when every byte of it is held by at least two copies and by more
// copies than hold any other value there, and the sum over it matches the check byte it
// carries: a valid copy that another agrees with, a valid copy whose damaged copies each
// back it elsewhere, or the block put together from copies that were all damaged, each in
// other bytes. A wrong block then gets through only when two copies share a damage in each
// byte it changed and the sum misses them: what two copies that agree leave to chance as
// well. How likely that is grows with the damages the copies have; copies so damaged that
// it is no longer rare (long blocks on a very noisy line, few copies) settle nothing.
//
// Each copy asked for uses one of the sender's tries, and a sender that runs out of them
// gives up the whole transfer. So in the sender's last tries the receiver takes the valid
// copy the others support best, as long as none of its bytes is outvoted and it is tied
// with another value in at most one byte (one damaged byte always changes the sum, so a
// copy that differs from a valid one in a single byte is that block hit once), a lone
// valid copy included as long as the line damaged no other copy of the block (where it
// did, a lone valid copy is too often a damaged one that the sum missed). Two valid
// copies that differ are never taken so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cfy::link {

// The sender's tries at the end of its count in which the best-supported copy is taken:
// two, so that one try the receiver did not see (a copy lost whole during a wait that does
// not end on silence) does not make it ask again at the very last.
inline constexpr int k_last_tries = 2;
// The most copies of one block kept: one for each of a sender's tries.
inline constexpr std::size_t k_most_copies = 10;
// The most chance, estimated from how damaged the copies are, that a block they vote for
// is wrong and passes the sum.
inline constexpr double k_most_chance_wrong = 1e-5;

// One copy of the block being received, read in full (through its ETX and check byte).
struct BlockCopy {
    bool valid = false;  // passed the sum, the length and the framing rules
    int sequence = -1;
    int length = -1;  // the length byte received
    int type = -1;
    int check = -1;  // the check byte received
    std::vector<std::uint8_t> data;
    // The length byte matches the data count and the check byte their sum.
    [[nodiscard]] bool sums_up() const;
};

// The copies of the one block being received, and how often it was asked for again.
class BlockVote {
public:
    void clear() {  // the sender starts on a new block, with all its tries
        m_copies.clear();
        m_asked = 0;
        m_damage_seen = false;
    }
    // A copy with the block's sequence, valid or not. Beyond k_most_copies the oldest
    // gives way.
    void keep(BlockCopy copy);
    // One more request for the block: a NAK, or a wait that its sender's copy missed.
    void asked_again() { ++m_asked; }
    // A copy damaged so that it could not be read in full (it broke off, or its start was
    // lost): no copy to vote, but a sign that the line damages the block's copies.
    void damage_seen() { m_damage_seen = true; }
    [[nodiscard]] int asked() const { return m_asked; }
    [[nodiscard]] std::size_t kept() const { return m_copies.size(); }
    // Whether a sender with `tries` tries a block is down to its last ones.
    [[nodiscard]] bool at_last_tries(int tries) const { return m_asked + k_last_tries >= tries; }
    // The block the copies settle or, in the sender's last tries, the valid copy they
    // support best; none while more copies are needed.
    [[nodiscard]] std::optional<BlockCopy> decide(bool last_tries) const;

private:
    [[nodiscard]] std::optional<BlockCopy> settled(std::size_t count) const;
    [[nodiscard]] std::optional<BlockCopy> best_supported() const;

    std::vector<BlockCopy> m_copies;
    int m_asked = 0;
    bool m_damage_seen = false;
};

}  // namespace cfy::link
