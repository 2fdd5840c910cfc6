// File entries, the request block both file systems take, and the entry record: the wire
// form of an entry in the file-system messages, in the four record versions the two
// machines may agree on.
//
// Every volume, folder and file shown or moved is one FileEntry. A request holds three
// lists of them (volumes, path, catalogue); each list owns its entries, and an entry is
// on exactly one list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cfy::fs {

inline constexpr std::int16_t KIND_FILE = 1;
inline constexpr std::int16_t KIND_FOLDER = 2;
inline constexpr std::int16_t KIND_VOLUME = 4;

// Operation codes of FsRequest::op.
inline constexpr std::int16_t FS_OPEN = 1;
inline constexpr std::int16_t FS_CLOSE = 2;
inline constexpr std::int16_t FS_NEXT_VOLUME = 5;
inline constexpr std::int16_t FS_OPEN_FOLDER = 6;
inline constexpr std::int16_t FS_RELEASE = 10;
inline constexpr std::int16_t FS_GET_FILE = 15;
inline constexpr std::int16_t FS_PUT_FILE = 16;
inline constexpr std::int16_t FS_TRANSLATE = 17;
// Reserved codes: a remote request with one of these does nothing and succeeds...
inline constexpr std::array<std::int16_t, 7> k_fs_reserved_ops{3, 4, 7, 11, 12, 13, 14};
// ...and one with one of these is refused as an invalid function and releases the lists.
inline constexpr std::array<std::int16_t, 2> k_fs_refused_ops{8, 9};

// Record versions.
inline constexpr int k_version_binary = 257;
inline constexpr int k_version_text = 512;
inline constexpr int k_version_text_kib = 1024;
inline constexpr int k_version_short = 1280;

inline constexpr std::size_t k_max_name = 255;

using FourCC = std::array<char, 4>;
inline constexpr FourCC k_local_type{'t', 't', 't', 't'};
inline constexpr FourCC k_local_creator{'c', 'c', 'c', 'c'};
inline constexpr FourCC k_local_aux{'a', 'a', 'a', 'a'};

struct FileEntry {
    std::int16_t kind = 0;    // KIND_FILE, KIND_FOLDER, KIND_VOLUME
    std::int16_t volume = 0;  // on the PC the drive number, 1 = A:
    std::int32_t id = 0;      // the key of FS_OPEN_FOLDER
    std::int32_t size = 0;    // a file's bytes; a volume's free bytes
    FourCC type{};
    FourCC creator{};
    FourCC aux{};      // carried, never interpreted
    std::string name;  // at most 255 bytes, any bytes
};

// The entries of one list, in the order they were added. The list owns them; an entry
// keeps its address while it is on the list, so requests and screens may hold pointers
// to entries (the current folder, the file being moved) across calls. Moving a list moves
// its entries with their addresses; a list cannot be copied. A const list keeps its order
// and its members; its entries stay writable, as through any pointer into it.
class EntryList {
    using Slots = std::vector<std::unique_ptr<FileEntry>>;

public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = FileEntry*;
        using reference = FileEntry&;
        iterator() = default;
        explicit iterator(Slots::const_iterator slot) : m_slot(slot) {}
        reference operator*() const { return **m_slot; }
        pointer operator->() const { return m_slot->get(); }
        iterator& operator++() {
            ++m_slot;
            return *this;
        }
        iterator operator++(int) { return iterator(m_slot++); }
        bool operator==(const iterator&) const = default;

    private:
        Slots::const_iterator m_slot{};
    };

    // Some of a list's entries, in its order, for a range-for.
    struct Span {
        iterator first;
        iterator stop;
        [[nodiscard]] iterator begin() const { return first; }
        [[nodiscard]] iterator end() const { return stop; }
    };

    EntryList() = default;
    EntryList(EntryList&&) noexcept = default;
    EntryList& operator=(EntryList&&) noexcept = default;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
    ~EntryList() = default;

    [[nodiscard]] iterator begin() const { return iterator(m_entries.cbegin()); }
    [[nodiscard]] iterator end() const { return iterator(m_entries.cend()); }

    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    // The first and the last entry; null when the list is empty.
    [[nodiscard]] FileEntry* first() const { return empty() ? nullptr : m_entries.front().get(); }
    [[nodiscard]] FileEntry* last() const { return empty() ? nullptr : m_entries.back().get(); }
    // The entry after (before) `entry`; null when it is the last (first) or not on the list.
    [[nodiscard]] FileEntry* after(const FileEntry* entry) const;
    [[nodiscard]] FileEntry* before(const FileEntry* entry) const;
    [[nodiscard]] bool contains(const FileEntry* entry) const { return slot_of(entry) != m_entries.end(); }
    // The entries after `entry` (the folders of a path after its volume); none when it is
    // not on the list.
    [[nodiscard]] Span following(const FileEntry* entry) const;
    // The first entry that `match` takes; null when none is.
    template <typename Match>
    [[nodiscard]] FileEntry* find_if(Match match) const {
        for (const auto& slot : m_entries)
            if (match(std::as_const(*slot))) return slot.get();
        return nullptr;
    }

    // Adds the entry at the end; returns it. Refused memory unwinds with 110, and the
    // entry is released.
    FileEntry* append(std::unique_ptr<FileEntry> entry);
    // Releases every entry after `entry` (nothing when it is not on the list).
    void cut_after(const FileEntry* entry);
    // Takes the entry off the list and hands it to the caller; null when it is not on it.
    std::unique_ptr<FileEntry> remove(const FileEntry* entry);
    void clear() { m_entries.clear(); }

private:
    [[nodiscard]] Slots::const_iterator slot_of(const FileEntry* entry) const;

    Slots m_entries;
};

struct FsRequest;

// The argument of FS_GET_FILE, FS_PUT_FILE and FS_TRANSLATE, filled by the transfer engine.
struct TransferDescriptor {
    std::int16_t srcFormat = 0;
    std::int16_t dstFormat = 0;
    std::int16_t pcKind = 0;
    FileEntry* srcEntry = nullptr;        // in the catalogue of the side that holds the source
    std::unique_ptr<FileEntry> dstEntry;  // the caller's until the operation takes it (then null)
    FsRequest* localFs = nullptr;
    FsRequest* srcFs = nullptr;
    FsRequest* dstFs = nullptr;
};

// A request owns its lists: it can be moved (a caller that saves and restores a request
// moves it aside and back, its entries and the pointers into them unchanged), not copied.
// The three pointers point into the lists and own nothing.
struct FsRequest {
    std::int16_t op = 0;
    std::int16_t fsError = 0;                  // 0, or the ErrorCode of the failure
    std::int32_t arg = 0;                      // the folder id of FS_OPEN_FOLDER
    TransferDescriptor* descriptor = nullptr;  // the argument of operations 15 to 17
    EntryList volumes;
    EntryList path;
    EntryList catalogue;
    FileEntry* volumesTail = nullptr;    // after a next volume on the PC, the volume now current
    FileEntry* pathTail = nullptr;       // the current folder: the path's last element
    FileEntry* catalogueTail = nullptr;  // while a file moves, the catalogue entry of that file

    // Empties the three lists and clears the pointers into them.
    void clear_lists();
};

struct FsUtilState {
    int fsVersion = 0;  // the record version agreed with the other machine
};
[[nodiscard]] FsUtilState& fsutil_state();
void fsutil_reset();  // tests

// Appends the entry's record for the current version; returns its length (28 + n, or
// 20 + n in version 1280). An unknown version unwinds with the value 158 itself; a value
// that does not fit its column of a text version (kind 0 to 9, volume -9 to 99, id -999 to
// 9999, size column 8 characters) is recorded as error 123 and unwinds with its severity,
// rather than sending a record the other machine would misread. Nothing is appended then.
std::size_t encodeEntry(std::vector<std::uint8_t>& out, const FileEntry& entry);

struct DecodedEntry {
    std::unique_ptr<FileEntry> entry;  // owned by the caller
    std::size_t length = 0;            // bytes the record took
};
// Reads one record of the current version from at most `available` bytes. A record that
// does not fit them, or whose digit columns do not read as numbers, is recorded as error
// 119 and unwinds with its severity; an unknown version unwinds with 158, refused memory
// with 110 (neither recorded first).
[[nodiscard]] DecodedEntry decodeEntry(const std::uint8_t* record, std::size_t available);
// Decodes the records of one message, back to back, appending them to the list. Entries
// decoded before a failure stay on the list.
void decode_records(const std::uint8_t* data, std::size_t length, EntryList& list);

// A new entry, and a copy of one; refused memory unwinds with 110.
[[nodiscard]] std::unique_ptr<FileEntry> new_entry();
[[nodiscard]] std::unique_ptr<FileEntry> copy_entry(const FileEntry& entry);

[[nodiscard]] FileEntry* findByVolume(const EntryList& list, int volume);
[[nodiscard]] FileEntry* findById(const EntryList& list, std::int32_t id);
// Same length and the same bytes except for the case of the letters A to Z.
[[nodiscard]] FileEntry* findByName(const EntryList& list, std::string_view name);
[[nodiscard]] bool same_name(std::string_view a, std::string_view b);
// The entry a name from the other machine means: the one of exactly its bytes, else the
// one entry whose name differs from it in letter case alone. When several differ so and
// none has its bytes, which is meant cannot be told: no entry, and `ambiguous` set.
struct NameMatch {
    FileEntry* entry = nullptr;
    bool ambiguous = false;
};
[[nodiscard]] NameMatch matchName(const EntryList& list, std::string_view name);

}  // namespace cfy::fs
