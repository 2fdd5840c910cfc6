// Confirmation of received blocks on a noisy line. The 8-bit sum misses a damage that
// changes the sum by a multiple of 256 (two flips of the same bit in opposite directions,
// for one), and on a line that damages many blocks such a block is no rarity. The sender
// repeats any block that is answered with NAK, so while the line has lately damaged or
// lost something a receiver asks for each new block once more and delivers it only when
// two copies agree; on a clean line every block is delivered at its first copy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cfy::link {

// Blocks that must pass without a fault after the last one before the line counts as
// clean again.
inline constexpr int k_clean_blocks_window = 64;

class LineHealth {
public:
    void fault() {  // the line damaged, lost or repeated something
        m_clean_blocks = 0;
        ++m_faults;
    }
    void clean() {  // one block went through without a fault
        if (m_clean_blocks < k_clean_blocks_window) ++m_clean_blocks;
    }
    [[nodiscard]] bool noisy() const { return m_clean_blocks < k_clean_blocks_window; }
    [[nodiscard]] long faults() const { return m_faults; }  // all faults so far

private:
    int m_clean_blocks = k_clean_blocks_window;  // a new line is taken as clean
    long m_faults = 0;
};

// The valid copies of the one block being received.
class BlockConfirm {
public:
    void clear() { m_copies.clear(); }
    // A valid new copy: true when an earlier copy agrees with it in type and data (deliver
    // it), false when it is kept and another copy is to be asked for.
    [[nodiscard]] bool agrees(int type, std::span<const std::uint8_t> data);

private:
    std::vector<std::vector<std::uint8_t>> m_copies;  // the type byte, then the data
};

}  // namespace cfy::link
