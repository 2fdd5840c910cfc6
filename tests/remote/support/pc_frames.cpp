/*
 * Builds and parses one frame: STX, sequence, length, type, escaped data, ETX, check byte. Both
 * directions count length and check over the unescaped data, so they must change together.
 */
#include "tests/remote/support/pc_frames.h"

namespace cfyremote::test {

namespace {

constexpr std::uint8_t k_stx = 0x02;
constexpr std::uint8_t k_etx = 0x03;
constexpr std::uint8_t k_esc = 0x1B;

[[nodiscard]] bool escaped(std::uint8_t b) { return b == 0x02 || b == 0x03 || b == 0x06 || b == 0x15 || b == 0x1B; }

}  // namespace

Bytes pc_frame(std::uint8_t seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    // Counts the type byte too and wraps: no data gives 1, 255 bytes give 0.
    const auto length = static_cast<std::uint8_t>((data.size() + 1) % 256);
    Bytes out{k_stx, seq, length, type};
    unsigned check = seq + length + type;
    for (const auto b : data) {
        if (escaped(b)) {
            out.push_back(k_esc);
            // XOR with 0x21 undoes itself: 0x02 travels as 0x23 and the parser turns it back.
            out.push_back(static_cast<std::uint8_t>(b ^ 0x21));
        } else {
            out.push_back(b);
        }
        check += b;
    }
    out.push_back(k_etx);
    out.push_back(static_cast<std::uint8_t>(check % 256));
    return out;
}

ParseStatus pc_parse(std::span<const std::uint8_t> wire, ParsedFrame& out) {
    if (wire.empty()) return ParseStatus::incomplete;
    if (wire[0] != k_stx) return ParseStatus::not_a_frame;
    if (wire.size() < 4) return ParseStatus::incomplete;
    out = ParsedFrame{};
    out.seq = wire[1];
    const std::uint8_t length = wire[2];
    out.type = wire[3];
    unsigned check = out.seq + length + out.type;
    for (std::size_t i = 4; i < wire.size(); ++i) {
        std::uint8_t b = wire[i];
        if (b == k_etx) {
            // The check byte follows ETX unescaped, so it may itself equal a control byte.
            if (i + 1 >= wire.size()) return ParseStatus::incomplete;
            // A wrong length or check still returns complete, so callers must look at both flags.
            out.length_ok = (out.data.size() + 1) % 256 == length;
            out.check_ok = check % 256 == wire[i + 1];
            out.consumed = i + 2;
            return ParseStatus::complete;
        }
        if (b == k_esc) {
            // Stepping over the escaped byte here keeps it from being tested as ETX.
            if (++i >= wire.size()) return ParseStatus::incomplete;
            b = static_cast<std::uint8_t>(wire[i] ^ 0x21);
        }
        out.data.push_back(b);
        check += b;
    }
    return ParseStatus::incomplete;
}

}  // namespace cfyremote::test
