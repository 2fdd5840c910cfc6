/*
 * Packs a MacFile into one MacBinary stream and unpacks such a stream again. Both directions use
 * the same table of header offsets and the same 128-byte rounding, so a change to either must suit
 * both. The encoder fills the header first, then seals it with the CRC and appends the forks. The
 * decoder checks the header and the fork lengths before it copies anything out.
 */
#include "remote/mac_binary.h"

#include <algorithm>

namespace cfyremote {

namespace {

// Offsets count from 0 at the start of the header; multi-byte numbers are stored high byte first.
constexpr std::size_t k_name_length_at = 1;
constexpr std::size_t k_name_at = 2;
constexpr std::size_t k_type_at = 65;
constexpr std::size_t k_creator_at = 69;
constexpr std::size_t k_flags_high_at = 73;
constexpr std::size_t k_zero_at = 74;
constexpr std::size_t k_zero_2_at = 82;
constexpr std::size_t k_data_length_at = 83;
constexpr std::size_t k_resource_length_at = 87;
constexpr std::size_t k_created_at = 91;
constexpr std::size_t k_modified_at = 95;
constexpr std::size_t k_flags_low_at = 101;
constexpr std::size_t k_writer_version_at = 122;
constexpr std::size_t k_reader_version_at = 123;
constexpr std::size_t k_crc_at = 124;
constexpr std::uint8_t k_mac_binary_2 = 129;
// The largest length that still fits a signed 32-bit number; the decoder refuses anything above
// it.
constexpr std::uint32_t k_largest_fork = 0x7FFFFFFF;

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

[[nodiscard]] std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

[[nodiscard]] std::size_t padded(std::size_t n) {
    // Rounds up to whole 128-byte blocks: 0 stays 0, 1 and 128 give 128, and 129 gives 256.
    return (n + k_mac_binary_header_bytes - 1) / k_mac_binary_header_bytes * k_mac_binary_header_bytes;
}

void append_padded(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& fork) {
    out.insert(out.end(), fork.begin(), fork.end());
    // A fork of 130 bytes takes 256, so 126 zeros follow it; an empty fork adds nothing.
    out.resize(out.size() + padded(fork.size()) - fork.size(), 0);
}

// A MacBinary I header leaves everything from the comment length to the CRC zero.
[[nodiscard]] bool plain_mac_binary_1(std::span<const std::uint8_t> header) {
    // The end is exclusive, so bytes 99 to 125 are tested, which includes both CRC bytes at 124
    // and 125.
    return std::all_of(header.begin() + 99, header.begin() + 126, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::uint16_t mac_binary_crc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        // The byte enters at the top, and the eight rounds below shift it out, folding in the
        // polynomial whenever a 1 leaves. For the single byte 0x01 the value starts at 0x0100, is
        // 0x8000 after seven shifts, and the eighth gives 0x1021.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::vector<std::uint8_t> encode_mac_binary(const MacFile& file) {
    std::vector<std::uint8_t> out(k_mac_binary_header_bytes, 0);
    // The name field holds 63 bytes and ends right before the type at offset 65, so a longer name
    // would overwrite the codes.
    const std::size_t name_length = std::min(file.name.size(), k_mac_binary_name_max);
    out[k_name_length_at] = static_cast<std::uint8_t>(name_length);
    std::copy_n(file.name.begin(), name_length, out.begin() + k_name_at);
    const MacMetadata& m = file.metadata;
    std::copy(m.codes.type.begin(), m.codes.type.end(), out.begin() + k_type_at);
    std::copy(m.codes.creator.begin(), m.codes.creator.end(), out.begin() + k_creator_at);
    // The two halves of the Finder flags lie apart: the high byte at 73, the low byte at 101.
    out[k_flags_high_at] = static_cast<std::uint8_t>(m.finder_flags >> 8);
    out[k_flags_low_at] = static_cast<std::uint8_t>(m.finder_flags);
    put32(out, k_data_length_at, static_cast<std::uint32_t>(file.data_fork.size()));
    put32(out, k_resource_length_at, static_cast<std::uint32_t>(m.resource_fork.size()));
    const MacDates dates = m.dates.value_or(MacDates{});
    put32(out, k_created_at, dates.created);
    put32(out, k_modified_at, dates.modified);
    out[k_writer_version_at] = k_mac_binary_2;
    out[k_reader_version_at] = k_mac_binary_2;
    // The CRC covers bytes 0 to 123, so every field before it, the version bytes included, must be
    // set by now.
    const std::uint16_t crc = mac_binary_crc(std::span(out).first(k_crc_at));
    out[k_crc_at] = static_cast<std::uint8_t>(crc >> 8);
    out[k_crc_at + 1] = static_cast<std::uint8_t>(crc);
    append_padded(out, file.data_fork);
    append_padded(out, m.resource_fork);
    return out;
}

std::optional<MacFile> decode_mac_binary(std::span<const std::uint8_t> bytes) {
    // Everything below indexes into the full 128-byte header, so a shorter input has to leave
    // first.
    if (bytes.size() < k_mac_binary_header_bytes) return std::nullopt;
    const auto header = bytes.first(k_mac_binary_header_bytes);
    const std::size_t name_length = header[k_name_length_at];
    if (header[0] != 0 || header[k_zero_at] != 0 || header[k_zero_2_at] != 0) return std::nullopt;
    if (name_length == 0 || name_length > k_mac_binary_name_max) return std::nullopt;
    const std::uint16_t crc = static_cast<std::uint16_t>(header[k_crc_at] << 8 | header[k_crc_at + 1]);
    // A CRC mismatch is forgiven only when the later header fields are all zero, the mark of the
    // older format, which has no CRC.
    if (crc != mac_binary_crc(header.first(k_crc_at)) && !plain_mac_binary_1(header)) return std::nullopt;
    const std::uint32_t data_length = get32(header, k_data_length_at);
    const std::uint32_t resource_length = get32(header, k_resource_length_at);
    if (data_length > k_largest_fork || resource_length > k_largest_fork) return std::nullopt;
    // The resource fork starts at a block boundary: with 200 data bytes it begins at 128 + 256 =
    // 384.
    const std::size_t resource_at = k_mac_binary_header_bytes + padded(data_length);
    // Without a resource fork the data fork is the last one and its padding is not demanded: 200
    // data bytes need only 328 bytes in all.
    const std::size_t end =
        resource_length == 0 ? k_mac_binary_header_bytes + data_length : resource_at + resource_length;
    // This check must stay ahead of the subspan calls below, which do not test their bounds.
    if (end > bytes.size()) return std::nullopt;

    MacFile file;
    file.name.assign(header.begin() + k_name_at, header.begin() + k_name_at + static_cast<std::ptrdiff_t>(name_length));
    MacMetadata& m = file.metadata;
    std::copy_n(header.begin() + k_type_at, 4, m.codes.type.begin());
    std::copy_n(header.begin() + k_creator_at, 4, m.codes.creator.begin());
    m.finder_flags = static_cast<std::uint16_t>(header[k_flags_high_at] << 8 | header[k_flags_low_at]);
    // Dates are set even when the header holds zeros, so a decoded file never counts as having
    // none.
    m.dates = MacDates{get32(header, k_created_at), get32(header, k_modified_at)};
    const auto data = bytes.subspan(k_mac_binary_header_bytes, data_length);
    file.data_fork.assign(data.begin(), data.end());
    if (resource_length > 0) {
        const auto resource = bytes.subspan(resource_at, resource_length);
        m.resource_fork.assign(resource.begin(), resource.end());
    }
    return file;
}

}  // namespace cfyremote
