#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote::test {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
[[nodiscard]] inline std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The test's own reading of the block format, written from the message tables apart from
// the code under test, so that both must agree with the wire layout.
[[nodiscard]] Bytes pc_frame(std::uint8_t seq, std::uint8_t type, std::span<const std::uint8_t> data);
[[nodiscard]] inline Bytes pc_frame(std::uint8_t seq, std::uint8_t type, std::string_view text) {
    const Bytes data = bytes_of(text);
    return pc_frame(seq, type, data);
}

struct ParsedFrame {
    std::uint8_t seq = 0;
    std::uint8_t type = 0;
    Bytes data;
    std::size_t consumed = 0;  // wire bytes of the frame
    bool length_ok = false;
    bool check_ok = false;
};

enum class ParseStatus { complete, incomplete, not_a_frame };

// Parses the frame at the start of wire (which must begin with STX).
[[nodiscard]] ParseStatus pc_parse(std::span<const std::uint8_t> wire, ParsedFrame& out);

}  // namespace cfyremote::test
