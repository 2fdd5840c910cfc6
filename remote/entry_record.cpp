/*
 * Converts entries to and from the byte records of four versions. Versions 512 and 1024 begin with
 * 15 text digits, 257 and 1280 with big-endian binary fields; after that come the four-byte codes,
 * a length byte and the name. Writing checks the entry before it adds a byte, and reading checks
 * the length before it touches a field, so the small helpers do no checks of their own. A list is
 * read by stepping from record to record by the decoded length.
 */
#include "remote/entry_record.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace cfyremote {

namespace {

constexpr std::size_t k_text_digits = 15;
constexpr std::int64_t k_int32_max = std::numeric_limits<std::int32_t>::max();

// Sends the highest byte first and drops bits above the width: a volume of -1 in two bytes becomes
// FF FF, which the reader turns back into -1 through int16_t.
void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must have checked that at + bytes lies within data.
[[nodiscard]] std::uint32_t get_be(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    return value;
}

void put_code(std::vector<std::uint8_t>& out, const FourCC& code) { out.insert(out.end(), code.begin(), code.end()); }

[[nodiscard]] FourCC get_code(std::span<const std::uint8_t> data, std::size_t at) {
    return {data[at], data[at + 1], data[at + 2], data[at + 3]};
}

[[nodiscard]] std::int32_t clamp_size(std::int64_t size) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, k_int32_max));
}

// The limits are the widest values that still fill their columns exactly, with the minus sign
// taking one place: -9 fits two characters, -10 would need three.
[[nodiscard]] bool fits_text_columns(const Entry& e) {
    return e.kind >= 0 && e.kind <= 9 && e.volume >= -9 && e.volume <= 99 && e.id >= -999 && e.id <= 9999;
}

void put_text_digits(std::vector<std::uint8_t>& out, const Entry& e, int version) {
    std::int64_t size = std::clamp<std::int64_t>(e.size, 0, k_int32_max);
    // Version 1024 counts whole kilobytes, rounded down: 1500 bytes are written as 1 and read back
    // as 1024.
    if (version == 1024) size /= 1024;
    size = std::min<std::int64_t>(size, 99'999'999);  // wider would shift every later column
    char digits[32];
    // Kind 1, volume 3, id 42 and size 1500 give "103004200001500" in version 512. The result has
    // exactly k_text_digits characters only because fits_text_columns has been checked first.
    std::snprintf(digits, sizeof digits, "%1d%02d%04ld%08ld", e.kind, static_cast<int>(e.volume),
                  static_cast<long>(e.id), static_cast<long>(size));
    out.insert(out.end(), digits, digits + k_text_digits);
}

// A fixed column as the other side scans it: blanks, an optional minus sign, digits.
[[nodiscard]] std::optional<long> read_column(std::span<const std::uint8_t> data, std::size_t at, std::size_t width) {
    std::size_t i = at;
    const std::size_t end = at + width;
    while (i < end && data[i] == ' ') ++i;
    const bool negative = i < end && data[i] == '-';
    if (negative) ++i;
    // A column of blanks, or a minus sign with nothing after it, is malformed rather than zero. A
    // blank after a digit also fails, in the loop below.
    if (i == end) return std::nullopt;
    long value = 0;
    for (; i < end; ++i) {
        if (data[i] < '0' || data[i] > '9') return std::nullopt;
        value = value * 10 + (data[i] - '0');
    }
    return negative ? -value : value;
}

[[nodiscard]] bool read_text_digits(std::span<const std::uint8_t> data, Entry& e, int version) {
    const auto kind = read_column(data, 0, 1);
    const auto volume = read_column(data, 1, 2);
    const auto id = read_column(data, 3, 4);
    const auto size = read_column(data, 7, 8);
    if (!kind || !volume || !id || !size) return false;
    e.kind = static_cast<int>(*kind);
    e.volume = static_cast<std::int32_t>(*volume);
    e.id = static_cast<std::int32_t>(*id);
    e.size = version == 1024 ? *size * 1024 : *size;
    return true;
}

}  // namespace

bool is_record_version(int version) { return version == 257 || version == 512 || version == 1024 || version == 1280; }

bool append_entry_record(std::vector<std::uint8_t>& out, const Entry& e, int version) {
    if (!is_record_version(version) || e.name.size() > 255) return false;
    const bool text = version == 512 || version == 1024;
    if (text && !fits_text_columns(e)) return false;
    // The kind is written as a single digit and the volume in 16 bits. The id needs no test, since
    // its four bytes hold any int32_t.
    if (!text && (e.kind < 0 || e.kind > 9 || e.volume < -32768 || e.volume > 32767)) return false;
    if (text) {
        put_text_digits(out, e, version);
    } else {
        out.push_back(static_cast<std::uint8_t>('0' + e.kind));
        put_be(out, static_cast<std::uint32_t>(e.volume), 2);
        put_be(out, static_cast<std::uint32_t>(e.id), 4);
        put_be(out, static_cast<std::uint32_t>(clamp_size(e.size)), 4);
        // Four zero bytes bring the binary part to 15, the length of the text digits, so the codes
        // start at the same place in both.
        if (version == 257) put_be(out, 0, 4);
    }
    put_code(out, e.type);
    put_code(out, e.creator);
    if (version != 1280) put_code(out, e.aux);
    out.push_back(static_cast<std::uint8_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    return true;
}

std::optional<DecodedEntry> decode_entry_record(std::span<const std::uint8_t> data, int version) {
    if (!is_record_version(version)) return std::nullopt;
    // Everything up to and including the name's length byte: 15 + 12 + 1 = 28, or 11 + 8 + 1 = 20
    // in version 1280, which has neither the filler nor aux.
    const std::size_t fixed = version == 1280 ? 20 : 28;
    if (data.size() < fixed) return std::nullopt;
    const std::size_t name_length = data[fixed - 1];
    // A second check, because the name's length is known only once the fixed part is there. A 1280
    // record with a two-byte name needs 22 bytes.
    if (data.size() < fixed + name_length) return std::nullopt;
    DecodedEntry decoded;
    Entry& e = decoded.entry;
    std::size_t codes_at = 15;
    if (version == 512 || version == 1024) {
        if (!read_text_digits(data, e, version)) return std::nullopt;
    } else {
        // Keeps the low four bits, so the digit '2' (0x32) and a plain byte 2 both read as 2.
        e.kind = data[0] & 0x0F;
        e.volume = static_cast<std::int16_t>(get_be(data, 1, 2));
        e.id = static_cast<std::int32_t>(get_be(data, 3, 4));
        e.size = static_cast<std::int32_t>(get_be(data, 7, 4));
        if (version == 1280) codes_at = 11;
    }
    e.type = get_code(data, codes_at);
    e.creator = get_code(data, codes_at + 4);
    if (version != 1280) e.aux = get_code(data, codes_at + 8);
    e.name.assign(data.begin() + static_cast<std::ptrdiff_t>(fixed),
                  data.begin() + static_cast<std::ptrdiff_t>(fixed + name_length));
    decoded.length = fixed + name_length;
    return decoded;
}

std::optional<std::vector<Entry>> decode_entry_records(std::span<const std::uint8_t> data, int version) {
    std::vector<Entry> entries;
    // Ends because a decoded record is at least 20 bytes long. Empty data give an empty list,
    // while one bad record discards those read before it.
    while (!data.empty()) {
        auto decoded = decode_entry_record(data, version);
        if (!decoded) return std::nullopt;
        entries.push_back(std::move(decoded->entry));
        data = data.subspan(decoded->length);
    }
    return entries;
}

}  // namespace cfyremote
