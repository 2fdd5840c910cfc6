// The PC's own disks as a file system: the FsRequest operations over the DOS layer (drives,
// folders, folder contents; nothing is ever created, deleted or renamed here), and the
// transfer file, the one buffered file through which every file that crosses the link is
// read or written.
#pragma once

#include <cstdint>
#include <vector>

#include "fs/fsutil.h"

namespace cfy::fs {

inline constexpr std::size_t k_transfer_buffer_bytes = 16384;
// Room after a receive position for the largest block that can arrive (a 16-bit block
// size) and the 0 byte the block layer stores after it.
inline constexpr std::size_t k_block_room_bytes = 65536;

struct TransferFile {
    std::uint16_t handle = 0;  // DOS handle, 0 when none is open
    bool created = false;      // being written: it takes its name only at a successful close
    std::vector<std::uint8_t> fileBuffer = std::vector<std::uint8_t>(k_transfer_buffer_bytes + k_block_room_bytes);
    std::uint16_t fill = 0;    // bytes of the last DOS read
    std::size_t position = 0;  // next byte to hand out (reading) or to fill (writing)
    // 0, or the ErrorCode of the last failure: 116 open or create refused, 127 the disk is
    // write-protected, 126 it is full, 125 a read or write failed on the device, 108 any
    // other incomplete write.
    int diskError = 0;
};

struct LocalFsModule {
    TransferFile transfer;
};
[[nodiscard]] LocalFsModule& localfs_module();
// Tests: abandons an open transfer file and clears the state.
void localfs_reset();

// Carries out request.op (FS_OPEN, FS_CLOSE, FS_NEXT_VOLUME, FS_OPEN_FOLDER, FS_RELEASE)
// as the catcher of every failure inside it; the result is in fsError (101 for any other
// op). A failure leaves the lists consistent but as far as the operation got.
void localfs_Request(FsRequest& request);

// The operations themselves, for a caller that is its own catcher (the Answer side):
// failures (109, 110, 114) are recorded and unwind to that caller.
void localfs_open(FsRequest& request);         // volumes, path and catalogue of the current drive
void localfs_release(FsRequest& request);      // path and catalogue released; volumes stay
void localfs_next_volume(FsRequest& request);  // the next readable drive, wrapping round
void localfs_open_folder(FsRequest& request);  // the folder whose id is request.arg

// Opens (access read and write) or creates the file named by the request's catalogueTail
// in its current folder; sets diskError. Any transfer file still open is abandoned first.
// The transfer functions below never unwind.
void openTransferFile(FsRequest& request, bool create);
// The end of a complete transfer. A created file is written out (anything left in the
// buffer included) and takes its real name, unless diskError is set or that fails (then
// diskError says why): in both cases the file it was to replace is left as it was.
void closeTransferFile();
// The end of a failed or stopped transfer: a created file disappears, an old file of its
// name stays as it was.
void abandon_transfer_file();

struct Piece {
    const std::uint8_t* data = nullptr;  // inside fileBuffer, valid until the next call
    std::size_t count = 0;               // 0 at the end of the file
};
// The next bytes of the file, at most `most` (which must be above 0), never crossing the end
// of one 16 384-byte read. A failed read ends the file with diskError 125, so a sender
// checks diskError at the end before it reports the file complete.
[[nodiscard]] Piece readPiece(std::uint16_t most);
// Where the next received block is to be stored, and how many bytes may be stored there
// (the block and the 0 byte after it).
[[nodiscard]] std::uint8_t* receive_position();
[[nodiscard]] std::size_t receive_room();
// n bytes were received at the receive position; a full buffer is written out.
void commitPiece(std::size_t n);
// Writes what the buffer holds (nothing more once diskError is set).
void flushBuffer();
[[nodiscard]] int diskError();

}  // namespace cfy::fs
