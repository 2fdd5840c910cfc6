// A first-in first-out byte buffer for large reads and writes: bytes are appended at the
// back and taken from the front in contiguous runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace linesim {

class ByteQueue {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The bytes waiting, oldest first; valid until the next append or pop.
    [[nodiscard]] std::span<const std::uint8_t> front() const;
    void pop(std::size_t count);
    void clear();
    [[nodiscard]] std::size_t size() const { return m_bytes.size() - m_head; }
    [[nodiscard]] bool empty() const { return size() == 0; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;
};

}  // namespace linesim
