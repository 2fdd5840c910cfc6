/*
 * Builds the wire bytes of one block in a single pass; length and check are taken from the data
 * before escaping, as the receiver counts them after unescaping.
 */
#include "remote/block.h"

namespace cfyremote {

std::vector<std::uint8_t> frame_block(std::uint8_t seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() * 2 + 6);
    // Only the low 8 bits are kept: 300 data bytes give 301 & 0xFF = 45.
    const auto length = static_cast<std::uint8_t>(data.size() + 1);
    for (const std::uint8_t header : {STX, seq, length, type}) out.push_back(header);
    unsigned sum = seq + length + type;
    for (const std::uint8_t byte : data) {
        if (needs_escape(byte)) {
            out.push_back(ESC);
            // ETX, 0x03, goes out as ESC 0x22.
            out.push_back(static_cast<std::uint8_t>(byte ^ 0x21));
        } else {
            out.push_back(byte);
        }
        sum += byte;
    }
    out.push_back(ETX);
    out.push_back(static_cast<std::uint8_t>(sum));
    return out;
}

}  // namespace cfyremote
