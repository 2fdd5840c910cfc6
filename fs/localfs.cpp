/*
 * Lists the PC's drives and folders through the DOS layer and moves the bytes of one transfer
 * file. Listing works on the request's three lists in order: the volumes are found first, the path
 * is built from a volume, and the catalogue is read from the path's last element. Failures there
 * are recorded and unwind to a catcher, either localfs_Request or the caller's own. The transfer
 * functions instead share one module-wide TransferFile and leave their failures in its diskError.
 * A transfer picks its file through path and catalogueTail, opens it, reads pieces or commits
 * received ones, then closes or abandons it.
 */
#include "fs/localfs.h"

#include <algorithm>
#include <new>
#include <string>

#include "diag/errors.h"
#include "platform/dos.h"

namespace cfy::fs {

namespace {

namespace dos = cfy::platform;

constexpr const char* k_module = "localfs";
// The source lines that the trace names for each unwinding, fixed so that a record keeps
// its number when the code around it moves.
constexpr int k_line_make_entry_memory_full = 61;
constexpr int k_line_build_path_invalid_drive = 119;
constexpr int k_line_list_folder_invalid_drive = 138;
constexpr int k_line_list_folder_drive_gone = 150;
constexpr int k_line_localfs_request_caught = 237;
constexpr int k_line_localfs_open_invalid_drive = 252;
constexpr int k_line_localfs_next_volume_invalid_drive = 265;
constexpr int k_line_localfs_open_folder_invalid_folder = 287;
// Put straight into fsError for an unknown op; nothing is recorded and nothing unwinds.
constexpr std::int16_t k_not_allowed = 101;
using core::k_disk_full;
using core::k_invalid_drive;
using core::k_invalid_folder;
using core::k_io_error;
using core::k_memory_full;
using core::k_open_failed;
using core::k_write_failed;
using core::k_write_protected;
constexpr std::size_t k_dos_folder_piece = 63;
// Keeps the ids of listed folders apart from those of the path. With two folders below the root
// the path holds ids 0, 1 and 2, and the catalogue's folders start at 1003.
constexpr std::int32_t k_catalogue_ids = 1000;

[[noreturn]] void fail(int code, int line) { diag::raise_error(diag::local_error(code), k_module, line); }

// A drive whose folder has gone (removed, unmounted) is named in the error's text.
void note_drive_problem(int code, int drive) {
    if (std::string problem = dos::dos_drive_problem(drive); !problem.empty())
        diag::note_error_detail(code, std::move(problem));
}

[[noreturn]] void fail_on_drive(int code, int drive, int line) {
    // The detail must be noted first, since fail does not return.
    note_drive_problem(code, drive);
    fail(code, line);
}

TransferFile& transfer() { return localfs_module().transfer; }

// A new entry; refused memory is error 110.
std::unique_ptr<FileEntry> make_entry(std::int16_t kind, int drive, std::int32_t id, std::int32_t size,
                                      std::string_view name) {
    // The catchers here take only ErrorJumpSignal, so a bad_alloc has to be turned into a recorded
    // error before it leaves. The unique_ptr frees a half-built entry.
    try {
        auto e = std::make_unique<FileEntry>();
        e->kind = kind;
        e->volume = static_cast<std::int16_t>(drive);
        e->id = id;
        e->size = size;
        if (kind != KIND_VOLUME) {
            e->type = k_local_type;
            e->creator = k_local_creator;
            e->aux = k_local_aux;
        }
        e->name.assign(name.substr(0, k_max_name));
        return e;
    } catch (const std::bad_alloc&) {
        fail(k_memory_full, k_line_make_entry_memory_full);
    }
}

// Each list owns its entries, so one that is to stand in a second list is copied. Only the five
// values passed on are taken over; the rest is set as for any new entry.
std::unique_ptr<FileEntry> copy_of(const FileEntry& entry) {
    return make_entry(entry.kind, entry.volume, entry.id, entry.size, entry.name);
}

// Drives count from 1: drive 3 gives 'A' + 2, so "C:".
std::string drive_name(int drive) { return std::string(1, static_cast<char>('A' + drive - 1)) + ":"; }

// A drive worth listing: fixed, network, or a removable device that answers to this letter.
bool usable(int drive) {
    // A driver that does not know the question (invalid function) still counts as a usable drive;
    // any other error rules the letter out.
    const dos::DosValue removable = dos::dos_ioctl_removable(drive);
    if (removable.error != dos::k_dos_ok) return removable.error == dos::k_dos_invalid_function;
    if (removable.value != 0) return true;
    const dos::DosValue map = dos::dos_ioctl_logical_drive_map(drive);
    if (map.error != dos::k_dos_ok) return map.error == dos::k_dos_invalid_function;
    // A map of 0 means the device has just one letter; otherwise it is the letter last used for
    // it. When one device serves drives 1 and 2 and the map says 1, drive 1 is usable and drive 2
    // is not.
    return map.value == 0 || map.value == drive;
}

// Measures the volume's free space into its size; false when the volume cannot say.
bool measure(FileEntry& volume) {
    const dos::DosFreeSpace f = dos::dos_free_space(volume.volume);
    // DOS reports an invalid drive as 0xFFFF sectors per cluster, which is -1 as a signed 16-bit
    // number and so fails the test below. The volume's size then stays as it was.
    const auto sectors_per_cluster = static_cast<std::int16_t>(f.sectors_per_cluster);
    if (sectors_per_cluster <= 0) return false;
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(sectors_per_cluster) * f.available_clusters * f.bytes_per_sector;
    volume.size = static_cast<std::int32_t>(bytes);
    return true;
}

void build_volumes(FsRequest& r) {
    const std::uint16_t equipment = dos::bios_equipment_word();
    // Bit 0 says whether there are diskette drives, bits 6 and 7 hold their number less one. For
    // 0x41 bit 0 is set and the shifted field is 1, so there are 2.
    const int diskettes = (equipment & 1) != 0 ? ((equipment >> 6) & 3) + 1 : 0;
    auto add = [&](std::unique_ptr<FileEntry> e) { r.volumesTail = r.volumes.append(std::move(e)); };
    // Diskettes are listed without touching their media; the second letter of a single
    // diskette drive never is.
    int drive = 1;
    if (diskettes == 1) {
        if (usable(1)) add(make_entry(KIND_VOLUME, 1, 0, 0, drive_name(1)));
        // Starts the loop over the other drives at C:, which leaves B: out.
        drive = 3;
    } else {
        // Leaves `drive` one past the last diskette, where the next loop carries on: at 3 after
        // two diskettes, at 1 when there are none.
        for (; drive <= diskettes; ++drive)
            if (usable(drive)) add(make_entry(KIND_VOLUME, drive, 0, 0, drive_name(drive)));
    }
    for (; drive <= dos::k_dos_max_drive; ++drive) {
        if (!usable(drive)) continue;
        auto e = make_entry(KIND_VOLUME, drive, 0, 0, drive_name(drive));
        // Unlike a diskette, a drive here must tell its free space to be listed; otherwise its
        // entry is dropped.
        if (measure(*e)) add(std::move(e));
    }
}

// The path of the drive's DOS current folder: the volume, then one folder per level.
void build_path(FsRequest& r, int drive) {
    r.path.clear();
    r.pathTail = nullptr;
    const dos::DosFolderText current = dos::dos_current_folder(drive);
    FileEntry* volume = findByVolume(r.volumes, drive);
    if (volume == nullptr) fail_on_drive(k_invalid_drive, drive, k_line_build_path_invalid_drive);
    // Measured before the copy is made, so that the path's first element carries the current free
    // space. If the drive cannot say, the earlier size is kept.
    measure(*volume);
    r.pathTail = r.path.append(copy_of(*volume));
    // An empty diskette drive cannot say its folder: the path is then its root.
    std::string_view rest = current.error == dos::k_dos_ok ? std::string_view(current.path) : std::string_view();
    // A folder's id in the path is its level, the volume being 0: "DOS\GAMES" gives DOS id 1 and
    // GAMES id 2.
    std::int32_t depth = 0;
    while (!rest.empty()) {
        // Without a further backslash find gives npos, and the minimum then bounds the piece.
        // Every pass removes a piece or a backslash, so the loop ends.
        const std::string_view piece = rest.substr(0, std::min(rest.find('\\'), k_dos_folder_piece));
        rest.remove_prefix(piece.size());
        if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
        if (piece.empty()) continue;
        r.pathTail = r.path.append(make_entry(KIND_FOLDER, drive, ++depth, 0, piece));
    }
}

// Lists the current folder (the path's last element) into the catalogue.
void list_folder(FsRequest& r) {
    r.catalogue.clear();
    r.catalogueTail = nullptr;
    // The drive and the search pattern both come from the path, so it must hold at least its
    // volume.
    if (r.path.empty()) fail(k_invalid_drive, k_line_list_folder_invalid_drive);
    const int drive = r.path.first()->volume;
    std::string pattern = drive_name(drive);
    // Starts after the volume, whose name is already in the pattern. The path C:, DOS, GAMES
    // becomes "C:\DOS\GAMES\*.*", and a bare root "C:\*.*".
    for (const FileEntry& folder : r.path.following(r.path.first())) pattern += "\\" + folder.name;
    pattern += "\\*.*";
    const auto depth = static_cast<std::int32_t>(r.path.size() - 1);
    // Files all carry the id of the folder that holds them, while each listed folder gets a number
    // of its own from the counter.
    const std::int32_t folder_id = r.path.last()->id;
    std::int32_t counter = depth + k_catalogue_ids;
    dos::DosFindData dta;
    const int first = dos::dos_find_first(pattern, dos::k_attr_directory | dos::k_attr_archive, dta);
    // A folder that cannot be searched lists as empty, unless the whole drive has gone.
    if (first != dos::k_dos_ok && first != dos::k_dos_no_more_files && !dos::dos_drive_problem(drive).empty())
        fail_on_drive(k_invalid_drive, drive, k_line_list_folder_drive_gone);
    for (int error = first; error == dos::k_dos_ok; error = dos::dos_find_next(dta)) {
        std::unique_ptr<FileEntry> e;
        if (dta.attribute == dos::k_attr_directory && !dta.name.empty() && dta.name.front() != '.') {
            e = make_entry(KIND_FOLDER, drive, ++counter, 0, dta.name);
        } else if ((dta.attribute & (dos::k_attr_label | dos::k_attr_directory)) != 0) {
            continue;  // ".", "..", and folders with any further attribute
        } else {
            // DOS sizes are unsigned but the entry's field is signed: a file of 3,000,000,000
            // bytes is listed as 2,147,483,647 instead of a negative size.
            const auto size = static_cast<std::int32_t>(std::min<std::uint32_t>(dta.size, INT32_MAX));
            e = make_entry(KIND_FILE, drive, folder_id, size, dta.name);
        }
        r.catalogueTail = r.catalogue.append(std::move(e));
    }
    // Outside the listing this tail names the file to transfer, so it must not stay on the last
    // entry listed. Until a caller selects an entry, transfer_path gives an empty path.
    r.catalogueTail = nullptr;
}

// The kind has to be tested as well as the id, because files share their folder's id.
FileEntry* find_folder(const EntryList& list, std::int32_t id) {
    return list.find_if([id](const FileEntry& e) { return e.id == id && e.kind == KIND_FOLDER; });
}

// Differs from write_code only in the default: an unrecognised error means here that the open was
// refused, there that the write was incomplete.
int open_code(int dos_error) {
    switch (dos_error) {
    case dos::k_dos_write_protect: return k_write_protected;
    case dos::k_dos_disk_full: return k_disk_full;
    case dos::k_dos_write_fault:
    case dos::k_dos_read_fault: return k_io_error;
    default: return k_open_failed;
    }
}

int write_code(int dos_error) {
    switch (dos_error) {
    case dos::k_dos_write_protect: return k_write_protected;
    case dos::k_dos_disk_full: return k_disk_full;
    case dos::k_dos_write_fault:
    case dos::k_dos_read_fault: return k_io_error;
    default: return k_write_failed;
    }
}

// The DOS path of the file being transferred; empty when the request names none or a name
// on the way could not be a DOS name.
std::string transfer_path(const FsRequest& r) {
    if (r.path.empty() || r.catalogueTail == nullptr) return {};
    const int drive = r.path.first()->volume;
    if (drive < 1 || drive > dos::k_dos_max_drive) return {};
    std::string path = drive_name(drive);
    for (const FileEntry& folder : r.path.following(r.path.first())) {
        // An entry appended for an incoming file has a name that no DOS listing produced, so every
        // part is checked before it goes into a path.
        if (!dos::dos_name_ok(folder.name)) return {};
        path += "\\" + folder.name;
    }
    if (!dos::dos_name_ok(r.catalogueTail->name)) return {};
    return path + "\\" + r.catalogueTail->name;
}

// Does not close the handle, so the caller must have closed or abandoned it. diskError is left
// alone on purpose: callers read it after the close.
void forget_file(TransferFile& t) {
    t.handle = 0;
    t.created = false;
    t.fill = 0;
    t.position = 0;
}

}  // namespace

// The one instance is made on first use and shared by every caller, so only one transfer can be
// under way at a time.
LocalFsModule& localfs_module() {
    static LocalFsModule m;
    return m;
}

void localfs_reset() {
    abandon_transfer_file();
    // Abandoning keeps the last error, so it is cleared separately.
    transfer().diskError = 0;
}

void localfs_Request(FsRequest& request) {
    request.fsError = 0;
    diag::CatcherScope catcher;
    try {
        switch (request.op) {
        case FS_OPEN: localfs_open(request); break;
        case FS_CLOSE:
        case FS_RELEASE: localfs_release(request); break;
        case FS_NEXT_VOLUME: localfs_next_volume(request); break;
        case FS_OPEN_FOLDER: localfs_open_folder(request); break;
        default: request.fsError = k_not_allowed; break;
        }
    } catch (const diag::ErrorJumpSignal& signal) {
        const core::Unwind value =
            diag::CatcherScope::caught(signal, k_module, k_line_localfs_request_caught, "Error No");
        // A severity means the error is recorded; any other value is the code itself.
        request.fsError = static_cast<std::int16_t>(value.is_severity() ? diag::error_state().errorNo : value.number());
    }
    // Runs after success and failure alike, so that the tail matches the path however far the
    // operation got.
    request.pathTail = request.path.last();
}

void localfs_open(FsRequest& r) {
    r.clear_lists();
    build_volumes(r);
    // DOS numbers the current drive from 0, the volume list from 1. If that drive is not listed or
    // cannot be measured, the first listed one that can be is taken.
    FileEntry* volume = findByVolume(r.volumes, dos::dos_current_drive() + 1);
    if (volume == nullptr || !measure(*volume)) {
        volume = r.volumes.first();
        while (volume != nullptr && !measure(*volume)) volume = r.volumes.after(volume);
    }
    if (volume == nullptr) fail_on_drive(k_invalid_drive, 0, k_line_localfs_open_invalid_drive);
    build_path(r, volume->volume);
    list_folder(r);
}

void localfs_release(FsRequest& r) {
    r.path.clear();
    r.catalogue.clear();
    r.volumesTail = r.pathTail = r.catalogueTail = nullptr;
}

void localfs_next_volume(FsRequest& r) {
    FileEntry* current = r.path.empty() ? nullptr : findByVolume(r.volumes, r.path.first()->volume);
    if (current == nullptr) fail(k_invalid_drive, k_line_localfs_next_volume_invalid_drive);
    FileEntry* next = current;
    do {
        FileEntry* following = r.volumes.after(next);
        next = following != nullptr ? following : r.volumes.first();
        // Back at the start with no other readable drive: the path and catalogue shown stay
        // untouched.
        if (next == current) return;
    } while (!measure(*next));
    // Released only once a drive has been found. `next` stays valid because the volume list is not
    // cleared, but volumesTail is, so it is set afterwards.
    localfs_release(r);
    r.volumesTail = next;
    build_path(r, next->volume);
    list_folder(r);
}

void localfs_open_folder(FsRequest& r) {
    // The path is searched first: an id found there means going back up, and the levels below it
    // are cut off. Catalogue ids start above 1000 plus the depth, which keeps the two cases apart.
    FileEntry* element = findById(r.path, r.arg);
    if (element != nullptr) {
        r.path.cut_after(element);
    } else if (const FileEntry* listed = find_folder(r.catalogue, r.arg); listed != nullptr && !r.path.empty()) {
        // The copy is needed because list_folder clears the catalogue, and the listed entry with
        // it.
        auto copy = copy_of(*listed);
        // The catalogue number gives way to the level: folder 1003 opened from level 2 becomes id
        // 3, so path ids stay consecutive.
        copy->id = r.path.last()->id + 1;
        element = r.path.append(std::move(copy));
    } else {
        fail(k_invalid_folder, k_line_localfs_open_folder_invalid_folder);
    }
    r.pathTail = element;
    list_folder(r);
}

void openTransferFile(FsRequest& request, bool create) {
    abandon_transfer_file();
    TransferFile& t = transfer();
    t.diskError = 0;
    const std::string path = transfer_path(request);
    if (path.empty()) {
        // Covers both a missing selection and a name DOS could not take. No DOS call is made, and
        // the handle stays 0.
        t.diskError = k_open_failed;
        return;
    }
    // A file that is only sent is opened for reading, so read-only files can be sent too.
    const dos::DosHandle h = create ? dos::dos_create(path, 0) : dos::dos_open(path, dos::k_dos_read);
    if (h.error != dos::k_dos_ok) {
        t.diskError = open_code(h.error);
        note_drive_problem(t.diskError, request.path.first()->volume);
        return;
    }
    t.handle = h.handle;
    t.created = create;
}

void closeTransferFile() {
    TransferFile& t = transfer();
    if (t.handle != 0) {
        // For a file being read, position counts bytes handed out, so it must not reach the flush
        // below, which would take them for data to write.
        if (!t.created) {
            (void)dos::dos_close(t.handle);
        } else {
            // Bytes still in the buffer belong to the file: keep them rather than lose them.
            if (t.position > 0) flushBuffer();
            // Tested after the flush, so a failure in writing the last bytes also keeps the file
            // from taking its name.
            if (t.diskError != 0) {
                dos::dos_abandon(t.handle);
            } else if (const int error = dos::dos_close(t.handle); error != dos::k_dos_ok) {
                t.diskError = write_code(error);
            }
        }
    }
    forget_file(t);
}

void abandon_transfer_file() {
    TransferFile& t = transfer();
    if (t.handle != 0) dos::dos_abandon(t.handle);
    forget_file(t);
}

Piece readPiece(std::uint16_t most) {
    TransferFile& t = transfer();
    if (t.position >= t.fill) {
        // Cleared before the read, so that a failed read or a missing handle leaves nothing to
        // hand out and the result is an empty piece.
        t.fill = 0;
        t.position = 0;
        if (t.handle != 0) {
            const dos::DosCount c = dos::dos_read(t.handle, t.fileBuffer.data(), k_transfer_buffer_bytes);
            if (c.error == dos::k_dos_ok) {
                t.fill = c.count;
            } else {
                t.diskError = k_io_error;
            }
        }
    }
    if (t.fill == 0) return {};
    // With 16384 bytes read and `most` at 4095, four pieces of 4095 are followed by one of 4; the
    // next call reads again.
    const std::size_t n = std::min<std::size_t>(most, t.fill - t.position);
    const Piece p{t.fileBuffer.data() + t.position, n};
    t.position += n;
    return p;
}

std::uint8_t* receive_position() { return transfer().fileBuffer.data() + transfer().position; }

// Between commits position is below 16384, so at least 65537 bytes are free.
std::size_t receive_room() { return transfer().fileBuffer.size() - transfer().position; }

void commitPiece(std::size_t n) {
    TransferFile& t = transfer();
    t.position += std::min(n, receive_room());
    // The threshold may be passed, since the buffer is longer: 4096 bytes committed at 16000 make
    // 20096, all written at once.
    if (t.position >= k_transfer_buffer_bytes) flushBuffer();
}

void flushBuffer() {
    TransferFile& t = transfer();
    if (t.position > 0 && t.diskError == 0) {
        if (t.handle == 0) t.diskError = k_write_failed;  // data with no file to take them
        std::size_t done = 0;
        while (t.diskError == 0 && done < t.position) {
            // One DOS write takes a 16-bit count, but the buffer can hold more: 70000 bytes go out
            // as 65535 and then 4465.
            const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(t.position - done, 0xFFFF));
            const dos::DosCount c = dos::dos_write(t.handle, t.fileBuffer.data() + done, chunk);
            done += c.count;
            // A short count is a failure even if DOS gives no error, as it does on a full disk.
            // Setting diskError also ends the loop.
            if (c.count < chunk) t.diskError = write_code(c.error);
        }
    }
    // Emptied even after a failure: the bytes are dropped, but blocks still arriving keep finding
    // room.
    t.position = 0;
}

int diskError() { return transfer().diskError; }

}  // namespace cfy::fs
