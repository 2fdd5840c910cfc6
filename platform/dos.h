// The PC's disks as MS-DOS presented them, over host folders. Each drive letter maps to a
// host folder (CFY_DRIVES); paths are DOS paths ("C:\LETTERS\MEMO.TXT") whose names are
// matched without regard to letter case. The services answer as the DOS calls did: a DOS
// error number (0 for success) and the call's values, 16-bit where DOS had 16 bits.
//
// Nothing outside a drive's folder is ever read or written: every name is checked, each
// folder of a path is opened from the one before it (never through a host path, so a
// folder swapped for a link meanwhile leads nowhere), and a link counts as what it leads
// to only while the whole way lies inside the drive's folder, else as a system file. A
// name means the entry of exactly its bytes; one that differs in letter case alone only
// when no entry has its bytes and no other differs so.
//
// A created file is written under a hidden temporary name in its folder and takes its
// real name only when it is closed (dos_close); dos_abandon drops it, so a failed write
// never leaves a partial file and never spoils the file it was to replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cfy::platform {

// DOS error numbers the layer reports.
inline constexpr int k_dos_ok = 0;
inline constexpr int k_dos_invalid_function = 1;
inline constexpr int k_dos_file_not_found = 2;
inline constexpr int k_dos_path_not_found = 3;
inline constexpr int k_dos_too_many_open_files = 4;
inline constexpr int k_dos_access_denied = 5;
inline constexpr int k_dos_invalid_handle = 6;
inline constexpr int k_dos_invalid_drive = 15;
inline constexpr int k_dos_no_more_files = 18;
inline constexpr int k_dos_write_protect = 19;
inline constexpr int k_dos_write_fault = 29;
inline constexpr int k_dos_read_fault = 30;
inline constexpr int k_dos_general_failure = 31;
inline constexpr int k_dos_disk_full = 39;

// Directory-entry attribute bits.
inline constexpr std::uint8_t k_attr_read_only = 0x01;
inline constexpr std::uint8_t k_attr_hidden = 0x02;
inline constexpr std::uint8_t k_attr_system = 0x04;
inline constexpr std::uint8_t k_attr_label = 0x08;
inline constexpr std::uint8_t k_attr_directory = 0x10;
inline constexpr std::uint8_t k_attr_archive = 0x20;

// Access modes of dos_open.
inline constexpr int k_dos_read = 0;
inline constexpr int k_dos_write = 1;
inline constexpr int k_dos_read_write = 2;

inline constexpr int k_dos_max_drive = 26;
inline constexpr std::size_t k_dos_max_open_files = 15;

enum class DriveKind { fixed, removable, network };

struct DriveMapping {
    int drive = 0;          // 1 = A: ... 26 = Z:
    std::string host_path;  // absolute
    DriveKind kind = DriveKind::fixed;
    bool operator==(const DriveMapping&) const = default;
};

struct DriveTableParse {
    std::vector<DriveMapping> drives;   // in drive order
    std::vector<std::string> problems;  // one text per item that was refused
};

// Reads the CFY_DRIVES form: items `LETTER=PATH[,removable|,network]` separated by ';'.
// Refused items (bad letter, empty path, unknown option, removable other than A or B, a
// letter given twice) are dropped and described in `problems`. An empty text means drive
// C on `current_dir`. Relative paths are taken from `current_dir`.
[[nodiscard]] DriveTableParse parse_drives(std::string_view text, const std::string& current_dir);

// Replaces the drive table; open files are abandoned.
void dos_set_drives(std::vector<DriveMapping> drives);
// Takes the drive table from CFY_DRIVES (unset or empty: C on the current directory) and
// returns the problems of its items; an item whose folder does not exist or is not a
// folder is one of them and left out. The temporary files that killed programs left on
// the drives are removed (platform/temp_files.h). Services used before any configuration call this.
std::vector<std::string> dos_configure_from_environment();
// With `hold`, from now on each drive is the folder its path names now: a folder put in its
// place (a link swapped in by someone who can write its parent) is not the drive, and
// nothing is read or written there. Without, or after dos_set_drives, a drive is whatever
// folder its path names at each call.
void dos_hold_drive_folders(bool hold);
[[nodiscard]] const std::vector<DriveMapping>& dos_drives();
[[nodiscard]] const std::vector<std::string>& dos_drive_problems();
// Why a mapped drive's folder cannot be used now ("drive C: /home/me/pc does not exist"),
// or "" when it can or the letter is not mapped (0 = the current drive).
[[nodiscard]] std::string dos_drive_problem(int drive);
// Tests: abandons open files, forgets the drive table, restores the real system calls.
void dos_reset();

// A name that may become part of a host path: not empty, at most 255 bytes, no '/', '\',
// ':', '*', '?', nothing that is shown escaped when printed (platform/safe_text.h: control
// characters, bytes that are not UTF-8, invisible format characters), not beginning with '.' (so no hidden file) and
// not ending in a blank or a '.' (so neither "." nor ".."). Every name of every DOS path passes this check before it is
// used; a search pattern's last name may hold wildcards.
[[nodiscard]] bool dos_name_ok(std::string_view name);

struct DosValue {
    int error = k_dos_ok;
    std::uint16_t value = 0;
};

// Device control 44h/08h for a drive (0 = current, 1 = A:): value 0 removable, 1 fixed.
// A network drive answers error 1 (invalid function), an unmapped letter error 15.
[[nodiscard]] DosValue dos_ioctl_removable(int drive);
// Device control 44h/0Eh: 0 when only one letter refers to the device, else the drive
// number of the letter that addresses it now (a removable folder mapped twice).
[[nodiscard]] DosValue dos_ioctl_logical_drive_map(int drive);
// BIOS interrupt 11h: bit 0 when diskette drives exist, bits 6-7 their count - 1. A
// removable B: counts as two drives, a removable A: alone as one.
[[nodiscard]] std::uint16_t bios_equipment_word();

// Function 36h. An invalid drive or a folder that cannot report its space answers
// sectors_per_cluster 0xFFFF. The values are chosen as a large disk's were: 512-byte
// sectors, clusters as small as keep the total within 16 bits, each count clamped to
// 65535, so the free space reported never exceeds 2 147 450 880 bytes.
struct DosFreeSpace {
    std::uint16_t sectors_per_cluster = 0xFFFF;
    std::uint16_t available_clusters = 0;
    std::uint16_t bytes_per_sector = 0;
    std::uint16_t total_clusters = 0;
};
[[nodiscard]] DosFreeSpace dos_free_space(int drive);

// Function 19h: the current drive, 0 = A:. It is the first fixed drive (else the first
// network drive, else the first drive; 2 = C: when there are none).
[[nodiscard]] int dos_current_drive();
// Function 47h (0 = current drive): the current folder without drive and leading '\'.
// Every drive's current folder is its root, so the text is empty; error 15 for an
// unmapped letter.
struct DosFolderText {
    int error = k_dos_ok;
    std::string path;
};
[[nodiscard]] DosFolderText dos_current_folder(int drive);

// The disk transfer area of a search: find first fills it, find next moves it on.
class DosFindData {
public:
    std::uint8_t attribute = 0;
    std::uint32_t size = 0;  // clamped to 32 bits
    std::string name;

private:
    struct Found {
        std::uint8_t attribute;
        std::uint32_t size;
        std::string name;
    };
    std::vector<Found> m_found;
    std::size_t m_next = 0;
    friend int dos_find_first(std::string_view, std::uint8_t, DosFindData&);
    friend int dos_find_next(DosFindData&);
};
// Functions 4Eh and 4Fh. The pattern's last name may hold '*' and '?' ("*.*" matches
// every name). Ordinary, read-only and archived files are always found; hidden, system
// and directory entries only when their bit is in `attributes`. Names a DOS path could
// not address are never found. A folder below the root also holds "." and "..". Entries
// come in byte order of their names. Error 18 when nothing (more) matches, 3 when the
// folder does not exist.
[[nodiscard]] int dos_find_first(std::string_view pattern, std::uint8_t attributes, DosFindData& dta);
[[nodiscard]] int dos_find_next(DosFindData& dta);

struct DosHandle {
    int error = k_dos_ok;
    std::uint16_t handle = 0;  // 5 and up; 0 when the call failed
};
// Function 3Dh: opens an existing regular file in place.
[[nodiscard]] DosHandle dos_open(std::string_view path, int access_mode);
// Function 3Ch: a new, empty file that replaces any file of that name when it is closed. A
// folder or a read-only file of that name refuses with error 5, and so does a name that
// differs in letter case alone from several names and has the bytes of none. A folder that
// may not be written, or a read-only medium, refuses with error 19 (write protected). The
// attribute is accepted for form; files are made ordinary.
[[nodiscard]] DosHandle dos_create(std::string_view path, std::uint8_t attribute);

struct DosCount {
    int error = k_dos_ok;
    std::uint16_t count = 0;  // bytes moved, also when an error stopped the call part way
};
// Function 3Fh: count 0 at the end of the file.
[[nodiscard]] DosCount dos_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
// Function 40h: fewer bytes than asked only with an error (39 full, 19 write-protected,
// 29 device failure).
[[nodiscard]] DosCount dos_write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count);
// Function 3Eh. A created file is made durable and takes its real name here; when that
// fails the error is returned and the temporary file is removed, the old file kept.
[[nodiscard]] int dos_close(std::uint16_t handle);
// Closes without keeping: a created file disappears and the file it was to replace stays
// as it was; an opened file is simply closed.
int dos_abandon(std::uint16_t handle);
// Function 41h: removes a regular file.
[[nodiscard]] int dos_delete(std::string_view path);
// Function 56h: renames a regular file within its drive, also into another folder; the
// new name must not exist.
[[nodiscard]] int dos_rename(std::string_view from, std::string_view to);

// Function 39h: makes the last folder of a DOS path. A folder already there is taken as it
// is (`existed`); a link of that name, wherever it leads, refuses with error 5 and `link`
// set, and so does anything else of that name.
struct DosFolderMade {
    int error = k_dos_ok;
    bool existed = false;
    bool link = false;
    int cause = 0;  // the host's errno, when a host call failed
};
[[nodiscard]] DosFolderMade dos_make_folder(std::string_view path);
// Whether the last name of a DOS path is a link on the host (the name itself, not what it
// leads to).
[[nodiscard]] bool dos_is_link(std::string_view path);

// A folder of this machine (a host path, not a DOS one) made when missing, through the
// same system calls as the drives: a folder already there is fine. false with `error`
// (the call's errno) when it cannot be made or the name is taken by something else.
[[nodiscard]] bool make_host_folder(const std::filesystem::path& path, std::error_code& error);
// The same for a folder and every missing folder above it.
[[nodiscard]] bool make_host_folders(const std::filesystem::path& path, std::error_code& error);

}  // namespace cfy::platform
