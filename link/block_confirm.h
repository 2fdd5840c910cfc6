// Confirmation of received blocks on a noisy line. The 8-bit sum misses a damage that
// changes the sum by a multiple of 256 (two flips of the same bit in opposite directions,
// for one), and on a line that damages many blocks such a block is no rarity. The sender
// repeats any block that is answered with NAK, so while the line has lately damaged or
// lost something a receiver asks for each new block once more and delivers it only when
// two copies agree; on a clean line every block is delivered at its first copy.
//
// Before its first fault a line gives no sign of being noisy, yet a long block may pass
// the sum damaged on it all the same (the chance grows with the square of its length): so
// a line is taken as clean only once it has proved so, by carrying k_proving_bytes in
// blocks without a fault, and until then a long block is confirmed too. Short ones, the
// requests and replies, go at their first copy from the start.
//
// Each NAK uses one of the sender's tries, though, and a sender that runs out of them
// gives up the whole transfer. So the receiver counts how often it has asked for the
// block, and in the sender's last tries it takes a valid copy that damaged copies back
// rather than ask once more: one that is the same but for its header, or two that each
// differ from it in a single data byte, not the same one, with the same type and check
// byte. One damaged byte always changes the sum, so such a copy is the valid one hit once
// on the line. A copy that passed the sum damaged (in two bytes or more) is backed only
// by copies that were damaged the same way as it was, twice over: as unlikely as two
// copies damaged alike, which is what a second copy that agrees leaves to chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cfy::link {

// Blocks that must pass without a fault after the last one before the line counts as
// clean again.
inline constexpr int k_clean_blocks_window = 64;

// Bytes of blocks, either way, that a new line carries without a fault to prove clean; the
// most data bytes of a block taken at its first copy before it has.
inline constexpr long k_proving_bytes = 16384;
inline constexpr int k_unproven_line_block_bytes = 512;

// The sender's tries at the end of its count in which a backed copy is taken: two, so
// that one try the receiver did not see (a copy lost whole during a wait that does not
// end on silence) does not make it ask again at the very last.
inline constexpr int k_last_tries = 2;

// Blocks, either way, after a silence during which what piled up on a stalled line (late
// copies, their answers, the rest of a block that broke off) is taken as the silence's
// echo rather than as damage.
inline constexpr int k_silence_echo_blocks = 4;

// A line that damages blocks gets short ones and confirmed copies; one that only went
// silent for a while (a stalled adapter, a sleeping port) keeps its block size.
class LineHealth {
public:
    void fault() {  // the line damaged, lost or repeated something
        if (m_echo_blocks > 0) return;
        m_clean_blocks = 0;
        ++m_faults;
    }
    void damage() {  // a block came whole but failed its checks: never an echo
        m_clean_blocks = 0;
        ++m_faults;
    }
    void silence() { m_echo_blocks = k_silence_echo_blocks; }  // the line fell silent where something was due
    void clean(std::size_t bytes) {  // one block of `bytes` data bytes went through without a fault
        if (m_clean_blocks < k_clean_blocks_window) ++m_clean_blocks;
        if (m_clean_bytes < k_proving_bytes) m_clean_bytes += static_cast<long>(bytes);
    }
    void passed() {  // one block went through, with faults or not
        if (m_echo_blocks > 0) --m_echo_blocks;
    }
    [[nodiscard]] bool noisy() const { return m_clean_blocks < k_clean_blocks_window; }
    // Whether a block of `bytes` data bytes is delivered at its first copy.
    [[nodiscard]] bool trusts_first_copy(std::size_t bytes) const {
        return !noisy() && (m_clean_bytes >= k_proving_bytes || bytes <= k_unproven_line_block_bytes);
    }
    [[nodiscard]] long faults() const { return m_faults; }  // all faults so far

private:
    int m_clean_blocks = k_clean_blocks_window;  // a new line is taken as clean, but not proved so
    long m_clean_bytes = 0;
    long m_faults = 0;
    int m_echo_blocks = 0;
};

// One complete copy of the block being received, as it was read.
struct BlockCopy {
    bool valid = false;  // passed the sum, the length and the framing rules
    int type = -1;
    int check = -1;  // the check byte received
    std::vector<std::uint8_t> data;
};

// The copies of the one block being received, and how often it was asked for again.
class BlockConfirm {
public:
    void clear() {  // the sender starts on a new block, with all its tries
        m_copies.clear();
        m_asked = 0;
    }
    // A complete copy with the block's sequence, valid or not.
    void keep(bool valid, int type, int check, std::span<const std::uint8_t> data);
    // One more request for the block: a NAK, or a wait that its sender's copy missed.
    void asked_again() { ++m_asked; }
    [[nodiscard]] int asked() const { return m_asked; }
    // Whether a sender with `tries` tries a block is down to its last ones.
    [[nodiscard]] bool at_last_tries(int tries) const { return m_asked + k_last_tries >= tries; }
    // The valid copy to deliver: one that another valid copy agrees with in type, check
    // byte and data or, when `backing_will_do`, one that other copies back; none when
    // more copies are needed.
    [[nodiscard]] const BlockCopy* deliverable(bool backing_will_do) const;

private:
    [[nodiscard]] bool agreed(const BlockCopy& candidate) const;
    [[nodiscard]] bool backed(const BlockCopy& candidate) const;

    std::vector<BlockCopy> m_copies;
    int m_asked = 0;
};

}  // namespace cfy::link
