// The remote Macintosh's disks as a file system, over the serial link: connecting (port,
// modem, link start, log-on, parameters), moving through the remote's volumes and
// folders, and moving files both ways through the transfer file. The PC asks, the remote
// answers: every exchange is one request message and the replies it calls for.
#pragma once

#include <cstdint>
#include <vector>

#include "fs/fsutil.h"

namespace cfy::fs {

// What goes in one "D" block while the remote has never named its block size ("B").
inline constexpr int k_default_block_bytes = 512;

struct RemoteFsState {
    // 0, or the code of a fatal failure of the link; while set every request but
    // FS_CLOSE fails with it at once, and FS_OPEN clears it.
    int linkError = 0;
    int dataBlockSize = 0;   // from the remote's "B"; 0 before any connection
    bool line_up = false;    // the link was started and not released since
    bool port_open = false;  // this module opened the port and has not closed it
    // The remote runs System 7 (its "O" parameter begins with "S7"): its side offers the
    // System 7 formats. Cleared on release and when the parameters are asked for again.
    bool remote_s7 = false;
    std::vector<std::uint8_t> reply;  // the last reply received, its data then a 0 byte
    // The entry appended to a PC catalogue for a file being received, until it arrived.
    FsRequest* pending_owner = nullptr;
    FileEntry* pending_entry = nullptr;
    // 0, or what a failure of the put in progress reports instead of its own code: the
    // remote's copy, which may have replaced its earlier file, was found damaged (131) or
    // not yet read back (132).
    int stored_copy_error = 0;
    // A fetch takes long blocks on a line not yet proved clean on trust, to be judged by
    // what the line carries after them (link/block_confirm.h): the bytes the caller will
    // fetch after the next file, which may judge them too; whether a file was kept while
    // such blocks were still being judged (the last fetch among them), and whether the
    // line has since put them in doubt; and whether the next fetch confirms every block.
    std::int64_t more_to_fetch = 0;
    bool held = false;
    bool last_fetch_held = false;
    bool held_in_doubt = false;
    bool confirm_next_fetch = false;
};
[[nodiscard]] RemoteFsState& remotefs_state();
void remotefs_reset();  // tests: forgets the connection state (closes nothing)

// The bytes of one "D" block: dataBlockSize, or the default while the remote named none.
[[nodiscard]] int remotefs_block_bytes();

// For a caller that fetches files one after another (plain copies): the bytes of those it
// will fetch after the next one. While they are enough to judge them, the next file's
// blocks taken on trust are kept at its end, still being judged, rather than the file
// fetched again; remotefs_held_files() then tells the caller what became of such files.
void remotefs_more_to_fetch(std::int64_t bytes);
enum class HeldFiles {
    none,      // no file is kept while being judged (or all were judged good)
    pending,   // files were kept and their judgement is still open
    in_doubt,  // the line put them in doubt: each must be fetched again
};
[[nodiscard]] HeldFiles remotefs_held_files();
// Whether the last fetch was kept while still being judged (it is among the held files).
[[nodiscard]] bool remotefs_last_fetch_held();
// The next fetch confirms every long block: for a held file fetched again.
void remotefs_confirm_next_fetch();
// The caller has fetched the held files again: they are forgotten.
void remotefs_forget_held();

// Carries out theFS.op on the remote as the catcher of every failure inside it, and
// returns fsError (also stored in the request). A warning fails the request and keeps
// the link; a serious failure says good-bye and releases; a fatal one latches linkError
// and releases without good-bye. The transfer operations take theFS.descriptor; a file
// received into the PC is written under a temporary name and replaces an old file of
// its name only when it arrived whole.
std::int16_t remotefs_Request(FsRequest& theFS);

}  // namespace cfy::fs
