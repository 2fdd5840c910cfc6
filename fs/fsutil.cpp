/*
 * Turns file entries into wire records and back, and runs the lists that own the entries.
 * encodeEntry and decodeEntry both take the layout from the version in the shared state, so that
 * must be set before either is called: its initial 0 is no known version and unwinds.
 * decode_records cuts a message into entries and appends them to a list, where the find and match
 * functions look them up. Failures leave by unwinding, and entries held by unique_ptr are released
 * on the way.
 */
#include "fs/fsutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "diag/errors.h"

namespace cfy::fs {

namespace {

constexpr const char* k_module = "fsutil";
// The source lines that the trace names for each unwinding, fixed so that a record keeps
// its number when the code around it moves.
constexpr int k_line_put_columns_not_supported = 55;
constexpr int k_line_get_columns_bad_response = 70;
constexpr int k_line_get_columns_size = 72;
constexpr int k_line_encode_entry_version = 90;
constexpr int k_line_decode_entry_version = 113;
constexpr int k_line_decode_entry_bad_response = 115;
constexpr int k_line_decode_entry_memory_full = 135;
constexpr int k_line_new_entry_memory_full = 155;
constexpr int k_line_copy_entry_memory_full = 164;
constexpr int k_line_append_memory_full = 192;
using core::k_bad_response;
using core::k_incompatible_version;
using core::k_memory_full;
using core::k_not_supported;

// A recorded error from here, unwound with its severity.
[[noreturn]] void fail(int code, int line) { diag::raise_error(diag::local_error(code), k_module, line); }

void check_version(int version, int line) {
    if (version != k_version_binary && version != k_version_text && version != k_version_text_kib &&
        version != k_version_short)
        diag::raise_error(core::Unwind::of_code(k_incompatible_version), k_module, line);
}

// Highest byte first, whatever the machine's own order: 258 in 2 bytes goes out as 1, 2.
void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Each step moves what is read so far up by 8 bits, so 1, 2 gives 258. There is no length check
// here: the caller must have made sure of the bytes.
std::uint32_t get_be(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

void put_code(std::vector<std::uint8_t>& out, const FourCC& code) {
    for (char c : code) out.push_back(static_cast<std::uint8_t>(c));
}

FourCC get_code(const std::uint8_t* p) {
    FourCC c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>(p[i]);
    return c;
}

bool in(long long v, long long low, long long high) { return v >= low && v <= high; }

// The 15 digit columns of the text versions: "%1d%02d%04ld%08ld".
void put_columns(std::vector<std::uint8_t>& out, const FileEntry& e, int version) {
    // Whole KiB, the rest dropped: 1500 bytes travel as 1 and are read back as 1024.
    const long long size = version == k_version_text_kib ? e.size / 1024 : e.size;
    // printf widths are minimums, so a wider number would push the later columns out of place. A
    // minus sign takes up one character, hence volume -9 but 99, and size -9999999 but 99999999.
    if (!in(e.kind, 0, 9) || !in(e.volume, -9, 99) || !in(e.id, -999, 9999) || !in(size, -9'999'999, 99'999'999))
        fail(k_not_supported, k_line_put_columns_not_supported);
    char columns[32];
    std::snprintf(columns, sizeof columns, "%1d%02d%04ld%08lld", e.kind, e.volume, static_cast<long>(e.id), size);
    // Values within the limits fill 1 + 2 + 4 + 8 = 15 characters exactly; the closing 0 is left
    // out.
    out.insert(out.end(), columns, columns + 15);
}

// Reads the columns back with "%1d%2d%4ld%8ld", within the 15 bytes only.
void get_columns(const std::uint8_t* r, FileEntry& e, int version) {
    // sscanf needs a closing 0; without this copy it could read on into the type code that follows
    // the columns.
    char columns[16];
    std::memcpy(columns, r, 15);
    columns[15] = '\0';
    int kind = 0;
    int volume = 0;
    long id = 0;
    long size = 0;
    // "104000700001500" reads as kind 1, volume 4, id 7, size 1500. Fewer than four numbers means
    // the columns are not a valid record.
    if (std::sscanf(columns, "%1d%2d%4ld%8ld", &kind, &volume, &id, &size) != 4)
        fail(k_bad_response, k_line_get_columns_bad_response);
    // Worked out in 64 bits, because 2097152 KiB is already 2147483648 bytes, one more than the
    // 32-bit size field holds.
    const long long bytes = version == k_version_text_kib ? static_cast<long long>(size) * 1024 : size;
    if (!in(bytes, INT32_MIN, INT32_MAX)) fail(k_bad_response, k_line_get_columns_size);
    e.kind = static_cast<std::int16_t>(kind);
    e.volume = static_cast<std::int16_t>(volume);
    e.id = static_cast<std::int32_t>(id);
    e.size = static_cast<std::int32_t>(bytes);
}

}  // namespace

FsUtilState& fsutil_state() {
    static FsUtilState s;
    return s;
}

void fsutil_reset() { fsutil_state() = FsUtilState{}; }

std::size_t encodeEntry(std::vector<std::uint8_t>& out, const FileEntry& e) {
    const int version = fsutil_state().fsVersion;
    check_version(version, k_line_encode_entry_version);
    // Built apart from `out`, so that a value refused by put_columns leaves the caller's message
    // as it was.
    std::vector<std::uint8_t> record;
    if (version == k_version_binary || version == k_version_short) {
        // The kind goes as a digit character, 4 as 0x34; the decoder keeps the low four bits,
        // which gives 4 again.
        record.push_back(static_cast<std::uint8_t>('0' + e.kind));
        // Negative values go as two's complement: volume -1 is sent as FF FF, and the decoder's
        // cast to 16 bits makes it -1 again.
        put_be(record, static_cast<std::uint16_t>(e.volume), 2);
        put_be(record, static_cast<std::uint32_t>(e.id), 4);
        put_be(record, static_cast<std::uint32_t>(e.size), 4);
        // Four filler bytes bring the numbers to 1 + 2 + 4 + 4 + 4 = 15 bytes, the length of the
        // text columns, so the codes start at the same offset in both forms.
        if (version == k_version_binary) put_be(record, 0, 4);
    } else {
        put_columns(record, e, version);
    }
    put_code(record, e.type);
    put_code(record, e.creator);
    if (version != k_version_short) put_code(record, e.aux);
    // The length has one byte, so a longer name is cut to 255 bytes rather than refused.
    const std::size_t n = std::min(e.name.size(), k_max_name);
    record.push_back(static_cast<std::uint8_t>(n));
    record.insert(record.end(), e.name.begin(), e.name.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), record.begin(), record.end());
    return record.size();
}

DecodedEntry decodeEntry(const std::uint8_t* r, std::size_t available) {
    const int version = fsutil_state().fsVersion;
    check_version(version, k_line_decode_entry_version);
    // The fixed part up to and including the name length: 11 bytes of numbers, two codes and the
    // length make 20; 15 bytes, three codes and the length make 28.
    const std::size_t header = version == k_version_short ? 20 : 28;
    // The first test must come first, as it makes the length byte readable for the second. With a
    // header of 28 and a name length of 3, 30 available bytes are refused and 31 are enough.
    if (available < header || available < header + r[header - 1])
        fail(k_bad_response, k_line_decode_entry_bad_response);
    FileEntry e;
    if (version == k_version_binary || version == k_version_short) {
        e.kind = static_cast<std::int16_t>(r[0] & 0x0F);
        e.volume = static_cast<std::int16_t>(get_be(r + 1, 2));
        e.id = static_cast<std::int32_t>(get_be(r + 3, 4));
        e.size = static_cast<std::int32_t>(get_be(r + 7, 4));
    } else {
        get_columns(r, e, version);
    }
    const std::uint8_t* codes = r + (version == k_version_short ? 11 : 15);
    e.type = get_code(codes);
    e.creator = get_code(codes + 4);
    if (version != k_version_short) e.aux = get_code(codes + 8);
    const std::size_t n = r[header - 1];
    DecodedEntry out;
    out.entry = new_entry();
    try {
        e.name.assign(reinterpret_cast<const char*>(r + header), n);
    } catch (const std::bad_alloc&) {
        diag::raise_error(core::Unwind::of_code(k_memory_full), k_module, k_line_decode_entry_memory_full);
    }
    *out.entry = std::move(e);
    out.length = header + n;
    return out;
}

// Each record takes at least its header, so the loop moves on every time, and decodeEntry refuses
// a record that runs past the end, so `at` stops exactly at `length`. An empty message adds
// nothing.
void decode_records(const std::uint8_t* data, std::size_t length, EntryList& list) {
    std::size_t at = 0;
    while (at < length) {
        DecodedEntry d = decodeEntry(data + at, length - at);
        at += d.length;
        list.append(std::move(d.entry));
    }
}

std::unique_ptr<FileEntry> new_entry() {
    try {
        return std::make_unique<FileEntry>();
    } catch (const std::bad_alloc&) {
        diag::raise_error(core::Unwind::of_code(k_memory_full), k_module, k_line_new_entry_memory_full);
    }
}

// The name may need memory of its own, so copying can fail after the entry was made; the
// unique_ptr then releases the half-made copy.
std::unique_ptr<FileEntry> copy_entry(const FileEntry& entry) {
    std::unique_ptr<FileEntry> copy = new_entry();
    try {
        *copy = entry;
    } catch (const std::bad_alloc&) {
        diag::raise_error(core::Unwind::of_code(k_memory_full), k_module, k_line_copy_entry_memory_full);
    }
    return copy;
}

// Finds by address, not by content: an equal copy of an entry counts as not on the list. The
// search is linear.
EntryList::Slots::const_iterator EntryList::slot_of(const FileEntry* entry) const {
    return std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& slot) { return slot.get() == entry; });
}

FileEntry* EntryList::after(const FileEntry* entry) const {
    const auto slot = slot_of(entry);
    // The end test comes first because stepping past the end iterator is undefined.
    return slot == m_entries.end() || std::next(slot) == m_entries.end() ? nullptr : std::next(slot)->get();
}

FileEntry* EntryList::before(const FileEntry* entry) const {
    const auto slot = slot_of(entry);
    return slot == m_entries.end() || slot == m_entries.begin() ? nullptr : std::prev(slot)->get();
}

EntryList::Span EntryList::following(const FileEntry* entry) const {
    const auto slot = slot_of(entry);
    // For an entry not on the list both ends are the end iterator, which makes the span empty.
    return {iterator(slot == m_entries.end() ? slot : std::next(slot)), end()};
}

FileEntry* EntryList::append(std::unique_ptr<FileEntry> entry) {
    try {
        // Growing the vector moves only the owning pointers, so entries keep their addresses.
        m_entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        diag::raise_error(core::Unwind::of_code(k_memory_full), k_module, k_line_append_memory_full);
    }
    return m_entries.back().get();
}

// The entry itself stays. Pointers to the entries behind it dangle afterwards, so a holder such as
// pathTail must be set anew.
void EntryList::cut_after(const FileEntry* entry) {
    if (const auto slot = slot_of(entry); slot != m_entries.end()) m_entries.erase(std::next(slot), m_entries.end());
}

std::unique_ptr<FileEntry> EntryList::remove(const FileEntry* entry) {
    const auto slot = slot_of(entry);
    if (slot == m_entries.end()) return nullptr;
    // slot_of gives a const iterator, from which ownership cannot be moved; the distance from the
    // start gives the writable one.
    const auto at = m_entries.begin() + (slot - m_entries.cbegin());
    // Taken out before the erase, which would otherwise delete the entry.
    std::unique_ptr<FileEntry> taken = std::move(*at);
    m_entries.erase(at);
    return taken;
}

void FsRequest::clear_lists() {
    volumes.clear();
    path.clear();
    catalogue.clear();
    // These point into the lists just emptied and would dangle.
    volumesTail = pathTail = catalogueTail = nullptr;
}

// With several entries of the same volume, the first in list order is returned.
FileEntry* findByVolume(const EntryList& list, int volume) {
    return list.find_if([volume](const FileEntry& e) { return e.volume == volume; });
}

FileEntry* findById(const EntryList& list, std::int32_t id) {
    return list.find_if([id](const FileEntry& e) { return e.id == id; });
}

// The sizes are compared first, since std::equal takes its length from `a` alone and would read
// past a shorter `b`. Folding ignores the locale: bytes outside A to Z must match exactly.
bool same_name(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

FileEntry* findByName(const EntryList& list, std::string_view name) {
    return list.find_if([name](const FileEntry& e) { return same_name(e.name, name); });
}

// One pass serves both rules. With "Readme" and "README" on the list, "README" returns the second
// although the first was already noted, while "readme" counts two and is ambiguous.
NameMatch matchName(const EntryList& list, std::string_view name) {
    NameMatch match;
    int folded = 0;
    for (FileEntry& e : list) {
        if (e.name == name) return {&e, false};
        if (same_name(e.name, name) && ++folded == 1) match.entry = &e;
    }
    // Decided only after the whole list, as an exact match may come behind several folded ones.
    if (folded > 1) return {nullptr, true};
    return match;
}

}  // namespace cfy::fs
