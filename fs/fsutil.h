// File entries, the request block both file systems take, and the entry record: the wire
// form of an entry in the file-system messages, in the four record versions the two
// machines may agree on.
//
// Every volume, folder and file shown or moved is one FileEntry. A request holds three
// singly linked lists of them (volumes, path, catalogue) and owns every entry on them;
// an entry is on exactly one list. Lists are released with freeList.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::fs {

inline constexpr std::int16_t KIND_FILE = 1;
inline constexpr std::int16_t KIND_FOLDER = 2;
inline constexpr std::int16_t KIND_VOLUME = 4;

// Operation codes of FsRequest::op (3, 4, 7, 8, 9, 11 to 14 are reserved).
inline constexpr std::int16_t FS_OPEN = 1;
inline constexpr std::int16_t FS_CLOSE = 2;
inline constexpr std::int16_t FS_NEXT_VOLUME = 5;
inline constexpr std::int16_t FS_OPEN_FOLDER = 6;
inline constexpr std::int16_t FS_RELEASE = 10;
inline constexpr std::int16_t FS_GET_FILE = 15;
inline constexpr std::int16_t FS_PUT_FILE = 16;
inline constexpr std::int16_t FS_TRANSLATE = 17;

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
    FileEntry* next = nullptr;  // next entry of the list; owned by the list, not by this entry
    std::int16_t kind = 0;      // KIND_FILE, KIND_FOLDER, KIND_VOLUME
    std::int16_t volume = 0;    // on the PC the drive number, 1 = A:
    std::int32_t id = 0;        // the key of FS_OPEN_FOLDER
    std::int32_t size = 0;      // a file's bytes; a volume's free bytes
    FourCC type{};
    FourCC creator{};
    FourCC aux{};               // carried, never interpreted
    std::string name;           // at most 255 bytes, any bytes
};

struct FsRequest;

// The argument of FS_GET_FILE, FS_PUT_FILE and FS_TRANSLATE, filled by the transfer engine.
struct TransferDescriptor {
    std::int16_t srcFormat = 0;
    std::int16_t dstFormat = 0;
    std::int16_t pcKind = 0;
    FileEntry* srcEntry = nullptr;  // in the catalogue of the side that holds the source
    FileEntry* dstEntry = nullptr;  // owned by the caller until the operation takes it (then null)
    FsRequest* localFs = nullptr;
    FsRequest* srcFs = nullptr;
    FsRequest* dstFs = nullptr;
};

// A plain record: copying it copies the list pointers, not the entries (a caller that
// saves and restores a request keeps exactly one live copy).
struct FsRequest {
    std::int16_t op = 0;
    std::int16_t fsError = 0;  // 0, or the ErrorCode of the failure
    std::int32_t arg = 0;      // the folder id of FS_OPEN_FOLDER
    TransferDescriptor* descriptor = nullptr;  // the argument of operations 15 to 17
    FileEntry* volumes = nullptr;
    FileEntry* path = nullptr;
    FileEntry* catalogue = nullptr;
    FileEntry* volumesTail = nullptr;
    FileEntry* pathTail = nullptr;
    FileEntry* catalogueTail = nullptr;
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
    std::unique_ptr<FileEntry> entry;  // next is null; owned by the caller
    std::size_t length = 0;            // bytes the record took
};
// Reads one record of the current version from at most `available` bytes. A record that
// does not fit them, or whose digit columns do not read as numbers, is recorded as error
// 119 and unwinds with its severity; an unknown version unwinds with 158, refused memory
// with 110 (neither recorded first).
[[nodiscard]] DecodedEntry decodeEntry(const std::uint8_t* record, std::size_t available);
// Decodes the records of one message, back to back, appending them after `last` (the
// list's last entry, or null to find it); returns the new last entry. Entries decoded
// before a failure stay on the list.
FileEntry* decodeRecords(const std::uint8_t* data, std::size_t length, FileEntry*& head, FileEntry* last);

// A new entry, and a copy of one that is on no list; refused memory unwinds with 110.
[[nodiscard]] std::unique_ptr<FileEntry> newEntry();
[[nodiscard]] std::unique_ptr<FileEntry> copyEntry(const FileEntry& entry);

[[nodiscard]] FileEntry* lastEntry(FileEntry* head);
[[nodiscard]] FileEntry* findByVolume(FileEntry* head, int volume);
[[nodiscard]] FileEntry* findById(FileEntry* head, std::int32_t id);
// Same length and the same bytes except for the case of the letters A to Z.
[[nodiscard]] FileEntry* findByName(FileEntry* head, std::string_view name);
[[nodiscard]] bool sameName(std::string_view a, std::string_view b);
// The entry a name from the other machine means: the one of exactly its bytes, else the
// one entry whose name differs from it in letter case alone. When several differ so and
// none has its bytes, which is meant cannot be told: no entry, and `ambiguous` set.
struct NameMatch {
    FileEntry* entry = nullptr;
    bool ambiguous = false;
};
[[nodiscard]] NameMatch matchName(FileEntry* head, std::string_view name);
// Adds the entry at the end: after `last` when given (it must be the last entry), else
// after the entry found by walking the list. Returns the entry, now the last.
FileEntry* appendEntry(FileEntry*& head, FileEntry* last, std::unique_ptr<FileEntry> entry);
// Releases every entry from the head on; the caller clears its own head and tail.
void freeList(FileEntry* head);
// Releases all three lists of a request and clears every head and tail.
void freeRequestLists(FsRequest& request);

}  // namespace cfy::fs
