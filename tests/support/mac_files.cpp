/*
 * Builds AppleDouble files as byte strings, numbers stored high byte first, finds single entries
 * in them again, and makes repeatable filler bytes for file contents.
 */
#include "tests/support/mac_files.h"

#include <random>

namespace cfy::test {

namespace {

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast, a byte of 0x80 or above could sign-extend and overwrite the bytes already
    // gathered.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

}  // namespace

std::string seeded_bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string apple_double(std::string_view finder_info, const std::string& resource) {
    std::string finder(finder_info);
    // Padded or cut to 32 so the fixed offsets below hold: 26 bytes of header and two 12-byte
    // descriptors end at 50, and 50 + 32 puts the resource fork at 82.
    finder.resize(32, '\0');
    std::string out;
    put32(out, 0x00051607);
    put32(out, 0x00020000);
    out.append(16, '\0');
    out += std::string{'\0', '\2'};
    put32(out, k_finder_info_id);
    put32(out, 50);
    put32(out, 32);
    put32(out, k_resource_fork_id);
    put32(out, 82);
    put32(out, static_cast<std::uint32_t>(resource.size()));
    return out + finder + resource;
}

std::optional<std::string> apple_double_entry(const std::string& file, std::uint32_t id) {
    if (file.size() < 26) return std::nullopt;
    const std::size_t count = static_cast<std::uint8_t>(file[24]) << 8 | static_cast<std::uint8_t>(file[25]);
    // The second condition ends the walk when the count promises more descriptors than the file
    // holds.
    for (std::size_t i = 0; i < count && 26 + 12 * (i + 1) <= file.size(); ++i) {
        const std::size_t at = 26 + 12 * i;
        if (get32(file, at) == id) return file.substr(get32(file, at + 4), get32(file, at + 8));
    }
    return std::nullopt;
}

}  // namespace cfy::test
