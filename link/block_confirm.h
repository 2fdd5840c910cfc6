// How far the receiver trusts the line. The 8-bit sum misses a damage that changes the
// sum by a multiple of 256, and on a line that damages many blocks such a block is no
// rarity: so while the line has lately damaged or lost something a receiver asks for each
// new block once more and lets the copies decide it (block_vote.h); on a clean line every
// block is delivered at its first copy.
//
// Before its first fault a line gives no sign of being noisy, yet a long block may pass
// the sum damaged on it all the same (the chance grows with the square of its length): so
// a line is taken as clean only once it has proved so, by carrying k_proving_bytes in
// blocks without a fault (every copy counts: a confirmed block carries its bytes twice),
// and until then a long block is confirmed too. Short ones, the requests and replies, go
// at their first copy from the start. A receiver that can fetch what it received again
// takes long blocks on trust instead, so that a clean line pays nothing for the proof: at
// their first copy, each to be judged by what the line carries after it. A fault before
// k_trust_window_bytes have passed cleanly after the last of them puts them all in doubt,
// and they are fetched again, confirmed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace cfy::link {

// Blocks that must pass without a fault after the last one before the line counts as
// clean again.
inline constexpr int k_clean_blocks_window = 64;

// Bytes of blocks, either way and every copy counted, that a new line carries without a
// fault to prove clean; the most data bytes of a block taken at its first copy before it
// has.
inline constexpr long k_proving_bytes = 32768;
inline constexpr int k_unproven_line_block_bytes = 512;
// Bytes of blocks, either way, that must pass without a fault after the last block taken
// on trust before what was so taken is kept.
inline constexpr long k_trust_window_bytes = 32768;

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
        damage();
    }
    void damage() {  // a block came whole but failed its checks: never an echo
        m_clean_blocks = 0;
        ++m_faults;
        if (m_trusted_bytes > 0) m_trust_broken = true;
    }
    void silence() { m_echo_blocks = k_silence_echo_blocks; }  // the line fell silent where something was due
    void clean(std::size_t bytes) {  // one block went through without a fault, its copies carrying `bytes` data bytes
        if (m_clean_blocks < k_clean_blocks_window) ++m_clean_blocks;
        if (m_clean_bytes < k_proving_bytes) m_clean_bytes += static_cast<long>(bytes);
        if (m_trusted_bytes == 0) return;
        m_after_trusted += static_cast<long>(bytes);
        if (m_after_trusted >= k_trust_window_bytes) m_trusted_bytes = 0;  // what was taken on trust is kept
    }
    void passed() {  // one block went through, with faults or not
        if (m_echo_blocks > 0) --m_echo_blocks;
    }
    [[nodiscard]] bool noisy() const { return m_clean_blocks < k_clean_blocks_window; }
    // Whether a block of `bytes` data bytes is delivered at its first copy.
    [[nodiscard]] bool trusts_first_copy(std::size_t bytes) const {
        return !noisy() && (m_clean_bytes >= k_proving_bytes || bytes <= k_unproven_line_block_bytes);
    }
    // Whether a block of `bytes` data bytes that would be confirmed may be taken on trust
    // instead, by a receiver that can fetch it again.
    [[nodiscard]] bool may_take_on_trust(std::size_t bytes) const { return !noisy() && !trusts_first_copy(bytes); }
    // After the block's own clean().
    void taken_on_trust(std::size_t bytes) {
        m_trusted_bytes += static_cast<long>(bytes);
        m_after_trusted = 0;
    }
    // Whether the line showed a fault while blocks taken on trust were still being judged:
    // they must be fetched again.
    [[nodiscard]] bool trust_broken() const { return m_trust_broken; }
    // Whether every block taken on trust has been judged good.
    [[nodiscard]] bool trust_settled() const { return m_trusted_bytes == 0 && !m_trust_broken; }
    void end_trust() {  // what was taken on trust is kept or fetched again: nothing more to judge
        m_trusted_bytes = 0;
        m_trust_broken = false;
    }
    [[nodiscard]] long faults() const { return m_faults; }  // all faults so far
    // Data bytes still to come before the line has proved clean, each of them twice.
    [[nodiscard]] long unproven_bytes() const {
        return noisy() ? 0 : std::max(0L, (k_proving_bytes - m_clean_bytes + 1) / 2);
    }

private:
    int m_clean_blocks = k_clean_blocks_window;  // a new line is taken as clean, but not proved so
    long m_clean_bytes = 0;
    long m_faults = 0;
    int m_echo_blocks = 0;
    long m_trusted_bytes = 0;  // taken on trust since the last end_trust(), still being judged
    long m_after_trusted = 0;  // carried cleanly since the last block taken on trust
    bool m_trust_broken = false;
};

}  // namespace cfy::link
