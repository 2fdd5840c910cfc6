#include "remote/apple_double.hpp"

namespace cfyremote {

namespace {

constexpr std::uint32_t magic = 0x00051607;
constexpr std::uint32_t version_2 = 0x00020000;
constexpr std::uint32_t version_1 = 0x00010000;
constexpr std::uint32_t finder_info_id = 9;
constexpr std::size_t header_size = 26;  // magic, version, 16 filler bytes, entry count
constexpr std::size_t descriptor_size = 12;
constexpr std::size_t finder_info_size = 32;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

[[nodiscard]] std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

}  // namespace

std::string apple_double_name(std::string_view name) { return "._" + std::string(name); }

std::vector<std::uint8_t> encode_apple_double(const FinderCodes& codes) {
    std::vector<std::uint8_t> out;
    put32(out, magic);
    put32(out, version_2);
    out.insert(out.end(), 16, 0);
    out.push_back(0);
    out.push_back(1);
    put32(out, finder_info_id);
    put32(out, header_size + descriptor_size);
    put32(out, finder_info_size);
    out.insert(out.end(), codes.type.begin(), codes.type.end());
    out.insert(out.end(), codes.creator.begin(), codes.creator.end());
    out.insert(out.end(), finder_info_size - 8, 0);  // flags, location, folder, extended info
    return out;
}

std::optional<FinderCodes> decode_apple_double(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size || get32(bytes, 0) != magic) return std::nullopt;
    const std::uint32_t version = get32(bytes, 4);
    if (version != version_2 && version != version_1) return std::nullopt;
    const std::size_t count = std::size_t{bytes[24]} << 8 | bytes[25];
    if (bytes.size() < header_size + count * descriptor_size) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = header_size + i * descriptor_size;
        if (get32(bytes, at) != finder_info_id) continue;
        const std::uint64_t offset = get32(bytes, at + 4);
        const std::uint64_t length = get32(bytes, at + 8);
        if (length < 8 || offset + length > bytes.size()) return std::nullopt;
        FinderCodes codes;
        for (std::size_t k = 0; k < 4; ++k) {
            codes.type[k] = bytes[offset + k];
            codes.creator[k] = bytes[offset + 4 + k];
        }
        return codes;
    }
    return std::nullopt;
}

}  // namespace cfyremote
