/*
 * Packs a Macintosh file's Finder data, dates and resource fork into one AppleDouble byte sequence
 * and takes them out again. Encoding first gathers the payloads in a list, then writes the header,
 * one descriptor for each payload and the payloads themselves, with numbers stored high byte
 * first. Both decoders go through the same bounds-checked walk of the descriptors, which yields
 * views into the caller's bytes, so those bytes must outlive the views. Unknown entry ids are
 * passed over.
 */
#include "remote/apple_double.h"

namespace cfyremote {

namespace {

constexpr std::uint32_t k_magic = 0x00051607;
constexpr std::uint32_t k_version_2 = 0x00020000;
constexpr std::uint32_t k_version_1 = 0x00010000;
constexpr std::uint32_t k_resource_fork_id = 2;
constexpr std::uint32_t k_file_dates_id = 8;
constexpr std::uint32_t k_finder_info_id = 9;
constexpr std::size_t k_header_size = 26;  // magic, version, 16 filler bytes, entry count
constexpr std::size_t k_descriptor_size = 12;
constexpr std::size_t k_finder_info_size = 32;
constexpr std::size_t k_file_dates_size = 16;  // created, modified, backed up, accessed
// The type and creator fill bytes 0 to 7 of the Finder Info, so the flags follow at 8.
constexpr std::size_t k_finder_flags_at = 8;
// AppleDouble counts dates from 1 January 2000, the Macintosh from 1 January 1904.
constexpr std::uint32_t k_seconds_1904_to_2000 = 3029529600U;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Does no bounds check: the caller must have made sure that at + 3 lies inside b. Widening each
// byte before its shift keeps a high first byte out of the sign bit of an int.
[[nodiscard]] std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A payload waiting to be written; its offset is known only once the number of entries is.
struct EntryBytes {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] std::vector<std::uint8_t> finder_info(const MacMetadata& metadata) {
    std::vector<std::uint8_t> info(metadata.codes.type.begin(), metadata.codes.type.end());
    info.insert(info.end(), metadata.codes.creator.begin(), metadata.codes.creator.end());
    put16(info, metadata.finder_flags);
    info.resize(k_finder_info_size, 0);  // location, folder, extended info
    return info;
}

[[nodiscard]] std::vector<std::uint8_t> file_dates(const MacDates& dates) {
    std::vector<std::uint8_t> out;
    out.reserve(k_file_dates_size);
    // Unsigned arithmetic wraps for dates before 2000: 3029529599 becomes 0xFFFFFFFF, one second
    // before the epoch when read as signed. Decoding adds the same constant and wraps back to the
    // original value.
    put32(out, dates.created - k_seconds_1904_to_2000);
    put32(out, dates.modified - k_seconds_1904_to_2000);
    put32(out, 0x80000000U);  // never backed up
    // MacDates has no access time, so the modification date fills that slot.
    put32(out, dates.modified - k_seconds_1904_to_2000);
    return out;
}

// The entries of the file by id; nothing when the header is wrong or an entry reaches
// beyond the bytes.
[[nodiscard]] std::optional<std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>>> entries_of(
    std::span<const std::uint8_t> bytes) {
    // The size test comes first, since the reads of the version and the entry count below rely on
    // it.
    if (bytes.size() < k_header_size || get32(bytes, 0) != k_magic) return std::nullopt;
    const std::uint32_t version = get32(bytes, 4);
    if (version != k_version_2 && version != k_version_1) return std::nullopt;
    const std::size_t count = std::size_t{bytes[24]} << 8 | bytes[25];
    // The whole descriptor table must be there before the loop reads it: two entries need 26 + 24
    // = 50 bytes.
    if (bytes.size() < k_header_size + count * k_descriptor_size) return std::nullopt;
    std::vector<std::pair<std::uint32_t, std::span<const std::uint8_t>>> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = k_header_size + i * k_descriptor_size;
        // Held in 64 bits so that the sum below cannot wrap: 0xFFFFFFFF + 2 would come out as 1 in
        // 32 bits and pass the test.
        const std::uint64_t offset = get32(bytes, at + 4);
        const std::uint64_t length = get32(bytes, at + 8);
        if (offset + length > bytes.size()) return std::nullopt;
        entries.emplace_back(get32(bytes, at), bytes.subspan(offset, length));
    }
    return entries;
}

}  // namespace

std::string apple_double_name(std::string_view name) { return "._" + std::string(name); }

std::vector<std::uint8_t> encode_apple_double_metadata(const MacMetadata& metadata) {
    std::vector<EntryBytes> entries{{k_finder_info_id, finder_info(metadata)}};
    if (metadata.dates) entries.push_back({k_file_dates_id, file_dates(*metadata.dates)});
    if (!metadata.resource_fork.empty()) entries.push_back({k_resource_fork_id, metadata.resource_fork});
    std::vector<std::uint8_t> out;
    put32(out, k_magic);
    put32(out, k_version_2);
    out.insert(out.end(), 16, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    // Payloads start right after the table. With all three entries that is 26 + 36 = 62, which
    // puts the Finder Info at 62, the dates at 94 and the resource fork at 110.
    std::size_t offset = k_header_size + entries.size() * k_descriptor_size;
    for (const EntryBytes& e : entries) {
        put32(out, e.id);
        put32(out, static_cast<std::uint32_t>(offset));
        put32(out, static_cast<std::uint32_t>(e.bytes.size()));
        offset += e.bytes.size();
    }
    // Must run in the same order as the descriptor loop, whose offsets assume it.
    for (const EntryBytes& e : entries) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
}

std::vector<std::uint8_t> encode_apple_double(const FinderCodes& codes) {
    // Without dates or a resource fork only the Finder Info is written: 26 + 12 + 32 = 70 bytes.
    MacMetadata metadata;
    metadata.codes = codes;
    return encode_apple_double_metadata(metadata);
}

std::optional<FinderCodes> decode_apple_double(std::span<const std::uint8_t> bytes) {
    const auto entries = entries_of(bytes);
    if (!entries) return std::nullopt;
    for (const auto& [id, data] : *entries) {
        if (id != k_finder_info_id) continue;
        // The first Finder Info entry decides; a too short one ends the search.
        if (data.size() < 8) return std::nullopt;
        FinderCodes codes;
        for (std::size_t k = 0; k < 4; ++k) {
            codes.type[k] = data[k];
            codes.creator[k] = data[4 + k];
        }
        return codes;
    }
    return std::nullopt;
}

std::optional<MacMetadata> decode_apple_double_metadata(std::span<const std::uint8_t> bytes) {
    const auto entries = entries_of(bytes);
    if (!entries) return std::nullopt;
    MacMetadata metadata;
    // Missing codes are no failure here: they keep their defaults, and the other entries are still
    // read.
    if (const auto codes = decode_apple_double(bytes)) metadata.codes = *codes;
    for (const auto& [id, data] : *entries) {
        // The flags need 10 bytes, while the codes need only 8, so a short entry can give codes
        // and leave the flags 0.
        if (id == k_finder_info_id && data.size() >= k_finder_flags_at + 2)
            metadata.finder_flags =
                static_cast<std::uint16_t>(data[k_finder_flags_at] << 8 | data[k_finder_flags_at + 1]);
        // Only the first two dates are used, so an entry cut off after them still counts.
        if (id == k_file_dates_id && data.size() >= 8)
            metadata.dates = MacDates{get32(data, 0) + k_seconds_1904_to_2000, get32(data, 4) + k_seconds_1904_to_2000};
        if (id == k_resource_fork_id) metadata.resource_fork.assign(data.begin(), data.end());
    }
    return metadata;
}

}  // namespace cfyremote
