#include "tools/linesim/byte_queue.h"

#include <algorithm>

namespace linesim {

void ByteQueue::append(std::span<const std::uint8_t> bytes) {
    // Reclaim the consumed front before growing, so a steady stream reuses its memory.
    if (m_head > 0 && m_head >= m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> ByteQueue::front() const {
    return std::span<const std::uint8_t>(m_bytes).subspan(m_head);
}

void ByteQueue::pop(std::size_t count) {
    m_head += std::min(count, size());
    if (m_head == m_bytes.size()) {
        clear();
    }
}

void ByteQueue::clear() {
    m_bytes.clear();
    m_head = 0;
}

}  // namespace linesim
