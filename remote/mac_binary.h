#pragma once

#include "remote/apple_double.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfyremote {

// A Macintosh file whole: its name, both forks and its Finder information.
struct MacFile {
    std::string name;
    MacMetadata metadata;
    std::vector<std::uint8_t> data_fork;

    bool operator==(const MacFile&) const = default;
};

inline constexpr std::size_t k_mac_binary_header_bytes = 128;
inline constexpr std::size_t k_mac_binary_name_max = 63;

// The CRC of a MacBinary II header (CCITT polynomial 0x1021, starting from 0).
[[nodiscard]] std::uint16_t mac_binary_crc(std::span<const std::uint8_t> bytes);

// A MacBinary II file: the 128-byte header (name, type, creator, Finder flags, dates,
// fork lengths, its CRC), then the data fork and the resource fork, each padded with 0
// to a multiple of 128 bytes. A name longer than 63 bytes is cut.
[[nodiscard]] std::vector<std::uint8_t> encode_mac_binary(const MacFile& file);
// The file in a MacBinary (II, or I with the later fields zero) stream; nothing when the
// header is damaged (wrong zero bytes, name length, CRC) or the forks reach beyond the
// bytes. The last fork's padding may be missing.
[[nodiscard]] std::optional<MacFile> decode_mac_binary(std::span<const std::uint8_t> bytes);

}  // namespace cfyremote
