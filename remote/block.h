#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cfyremote {

inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t ENQ = 0x05;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;
inline constexpr std::uint8_t ESC = 0x1B;

inline constexpr std::uint8_t k_first_send_sequence = 0x30;  // "0"
inline constexpr std::uint8_t k_first_recv_sequence = 0x37;  // "7": the first expected is "0"

// "0" to "7" in a cycle of eight.
[[nodiscard]] constexpr std::uint8_t next_sequence(std::uint8_t seq) {
    return static_cast<std::uint8_t>((seq + 1) & 0x37);
}

[[nodiscard]] constexpr bool needs_escape(std::uint8_t byte) {
    return byte == STX || byte == ETX || byte == ACK || byte == NAK || byte == ESC;
}

// The wire bytes of one block: STX, sequence, length, type, escaped data, ETX, check.
[[nodiscard]] std::vector<std::uint8_t> frame_block(std::uint8_t seq, std::uint8_t type,
                                                    std::span<const std::uint8_t> data);

// One received or sent message: the block's type and its unescaped data.
struct Message {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> data{};

    [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
};

}  // namespace cfyremote
