/*
 * Runs the local drive file system against temporary host folders that stand for DOS drives.
 * Requests go through one FsRequest, whose volume, path and catalogue lists carry over from one
 * call to the next, so FS_OPEN has to come before a folder is opened or a file is transferred.
 * Transfers take their target from those lists, but the open file, its buffer and the disk error
 * are reached without the request. Failures are provoked by replacing entries of sys(), and
 * results are checked both in the lists and on the host disk.
 */
#include "fs/localfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "diag/errors.h"
#include "diag/trace.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/entry_names.h"

namespace cfy::fs {
namespace {

namespace fsys = std::filesystem;
using cfy::testing::names_in;
using cfy::testing::random_bytes;
using cfy::testing::read_file;
using cfy::testing::read_text;
using cfy::testing::TempDir;
using cfy::testing::write_file;
using platform::DriveKind;
using platform::DriveMapping;

// Holds the fields of an entry that the numbering tests compare. The defaulted equality lets
// EXPECT_EQ compare whole vectors, so order and length are checked along with the values.
struct Shown {
    std::string name;
    std::int16_t kind;
    std::int32_t id;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Shown. Without it a failed comparison would not print name, kind and id in readable form.
void PrintTo(const Shown& s, std::ostream* os) { *os << s.name << "/" << s.kind << "/" << s.id; }

std::vector<Shown> shown(const EntryList& list) {
    std::vector<Shown> out;
    for (const FileEntry& e : list) out.push_back({e.name, e.kind, e.id});
    return out;
}

using test::names;

class LocalFs : public cfy::testing::DosFixture {
protected:
    // The module keeps state outside the request, so both the error state and the module are reset
    // before each test. Only the folders are made here; each test or derived fixture maps drives
    // onto them before its first request.
    void SetUp() override {
        DosFixture::SetUp();
        diag::errors_reset();
        localfs_reset();
        c = base.path() / "c";
        d = base.path() / "d";
        fsys::create_directories(c);
        fsys::create_directories(d);
    }
    // Module state is dropped first, while the base fixture and the temporary folder are still
    // there.
    void TearDown() override {
        localfs_reset();
        DosFixture::TearDown();
    }

    void drives(std::vector<DriveMapping> m) { platform::dos_set_drives(std::move(m)); }
    // Drive numbers count from 1 for A:, so 3 is C: and 14 is N:. The path need not exist, which
    // is how the tests make a drive that is gone.
    DriveMapping fixed(int drive, const fsys::path& p) { return {drive, p.string(), DriveKind::fixed}; }
    DriveMapping removable(int drive, const fsys::path& p) { return {drive, p.string(), DriveKind::removable}; }

    // Reuses the same r every time, so the lists left by one request are the input of the next. A
    // call without arg passes 0, which FS_OPEN_FOLDER takes as the root.
    int request(std::int16_t op, std::int32_t arg = 0) {
        r.op = op;
        r.arg = arg;
        localfs_Request(r);
        return r.fsError;
    }

    // Records every host path whose free space is asked for.
    void watch_free_space() {
        sys().statvfs = [this](const std::string& path, struct statvfs& out) {
            m_measured.insert(path);
            // The real call still answers, so watching does not change which drives are found
            // readable.
            return ::statvfs(path.c_str(), &out);
        };
    }

    TempDir base;
    fsys::path c;
    fsys::path d;
    FsRequest r;
    std::set<std::string> m_measured;
};

// ---- drives ----

TEST_F(LocalFs, OneDisketteDriveListsAThenCOnwardAndNeverB) {
    // Drive 2 is mapped to a folder that exists, so B: is left out because there is just one
    // diskette drive, not because it cannot be read. The floppy folder does not exist, yet A: is
    // listed.
    drives({removable(1, base.path() / "floppy"), fixed(2, d), fixed(3, c), fixed(4, d)});
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(names(r.volumes), (std::vector<std::string>{"A:", "C:", "D:"}));
}

TEST_F(LocalFs, TwoDiskettesAreListedWithoutTouchingTheirMedia) {
    drives({removable(1, base.path() / "a"), removable(2, base.path() / "b"), fixed(3, c)});
    watch_free_space();
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(names(r.volumes), (std::vector<std::string>{"A:", "B:", "C:"}));
    // Neither diskette folder exists. Both drives are still listed with size 0, and the recorded
    // set shows that only C: was asked for its free space.
    EXPECT_EQ(r.volumes.first()->size, 0);
    EXPECT_EQ(r.volumes.after(r.volumes.first())->size, 0);
    EXPECT_EQ(m_measured, (std::set<std::string>{c.string()}));
    EXPECT_EQ(r.path.first()->name, "C:");
}

TEST_F(LocalFs, DrivesThatCannotReportFreeSpaceAreDropped) {
    // D: and N: point to folders that do not exist and are dropped. E: is a network drive with a
    // real folder and stays, so it is the free space answer that decides, not the kind of drive.
    drives({fixed(3, c),
            fixed(4, base.path() / "gone"),
            {5, d.string(), DriveKind::network},
            {14, (base.path() / "x").string(), DriveKind::network}});
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(names(r.volumes), (std::vector<std::string>{"C:", "E:"}));
}

TEST_F(LocalFs, VolumeEntriesCarryTheDriveAndItsFreeSpace) {
    drives({fixed(3, c)});
    ASSERT_EQ(request(FS_OPEN), 0);
    const FileEntry* v = r.volumes.first();
    EXPECT_EQ(v->kind, KIND_VOLUME);
    EXPECT_EQ(v->volume, 3);
    EXPECT_EQ(v->id, 0);
    EXPECT_GT(v->size, 0);
    EXPECT_EQ(v->type, FourCC{});
    EXPECT_EQ(v->creator, FourCC{});
    EXPECT_EQ(v->aux, FourCC{});
    const platform::DosFreeSpace f = platform::dos_free_space(3);
    // The expected size is the product of the three DOS figures, cut to the 32 bits of the entry,
    // so it counts bytes and not clusters.
    EXPECT_EQ(v->size, static_cast<std::int32_t>(f.sectors_per_cluster * f.available_clusters * f.bytes_per_sector));
}

TEST_F(LocalFs, OpenStartsOnTheFirstReadableDriveWhenTheCurrentOneIsNot) {
    // A: is removable but its folder exists, so it can be read and comes first in drive order. D:
    // is gone, and E: would be readable too but comes later.
    drives({removable(1, c), fixed(4, base.path() / "gone"), fixed(5, d)});
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(r.path.first()->name, "A:");
}

TEST_F(LocalFs, OpenWithNoReadableDriveFailsWith109) {
    drives({removable(1, base.path() / "empty")});
    // The volume list is still filled in when the open fails: A: is listed without being read, and
    // the failure comes only when a starting path is looked for.
    EXPECT_EQ(request(FS_OPEN), 109);
    EXPECT_EQ(diag::error_state().errorNo, 109);
    EXPECT_EQ(names(r.volumes), (std::vector<std::string>{"A:"}));
    EXPECT_TRUE(r.path.empty());
}

// ---- path, catalogue and numbering ----

class LocalTree : public LocalFs {
protected:
    // The files are made before FS_OPEN because the catalogue is a listing taken at that moment. A
    // failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can rely on an open
    // root.
    void SetUp() override {
        LocalFs::SetUp();
        fsys::create_directories(c / "Alpha");
        fsys::create_directories(c / "Beta" / "Inner");
        write_file(c / "a.txt", "abc");
        write_file(c / "b.bin", std::string(70000, 'b'));
        write_file(c / "Beta" / "x.doc", "x");
        drives({fixed(3, c), fixed(4, d)});
        ASSERT_EQ(request(FS_OPEN), 0);
    }
};

TEST_F(LocalTree, OpenGivesTheRootPathAndItsNumberedCatalogue) {
    EXPECT_EQ(shown(r.path), (std::vector<Shown>{{"C:", KIND_VOLUME, 0}}));
    EXPECT_EQ(r.pathTail, r.path.first());
    // Folders come before files. Folder ids start at 1000 plus the number of path entries: the
    // root path has one, so Alpha is 1001 and Beta 1002. A file carries the id of the path entry
    // it lies in, here 0.
    EXPECT_EQ(shown(r.catalogue), (std::vector<Shown>{{"Alpha", KIND_FOLDER, 1001},
                                                      {"Beta", KIND_FOLDER, 1002},
                                                      {"a.txt", KIND_FILE, 0},
                                                      {"b.bin", KIND_FILE, 0}}));
    EXPECT_EQ(r.catalogueTail, nullptr);
    const FileEntry* bin = findByName(r.catalogue, "B.BIN");
    // 70000 is more than 16 bits can hold, so a size cut to 16 bits would show up here. The lookup
    // by B.BIN also shows that findByName ignores case.
    EXPECT_EQ(bin->size, 70000);
    EXPECT_EQ(bin->volume, 3);
    EXPECT_EQ(bin->type, k_local_type);
    EXPECT_EQ(bin->creator, k_local_creator);
    EXPECT_EQ(bin->aux, k_local_aux);
}

TEST_F(LocalTree, OpenFolderDescendsAndNumbersFromTheNewDepth) {
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1002), 0);
    EXPECT_EQ(shown(r.path), (std::vector<Shown>{{"C:", KIND_VOLUME, 0}, {"Beta", KIND_FOLDER, 1}}));
    EXPECT_EQ(r.pathTail->name, "Beta");
    // The path now has two entries, so the first folder is 1002, the id Beta had one level up. A
    // catalogue id therefore has a meaning only with the catalogue it came from. The file x.doc
    // has id 1, the position of Beta in the path.
    EXPECT_EQ(shown(r.catalogue), (std::vector<Shown>{{"Inner", KIND_FOLDER, 1002}, {"x.doc", KIND_FILE, 1}}));
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1002), 0);
    EXPECT_EQ(shown(r.path),
              (std::vector<Shown>{{"C:", KIND_VOLUME, 0}, {"Beta", KIND_FOLDER, 1}, {"Inner", KIND_FOLDER, 2}}));
    EXPECT_EQ(r.path.last()->type, k_local_type);
    EXPECT_TRUE(shown(r.catalogue).empty());
}

TEST_F(LocalTree, OpenFolderWithAPathIdGoesUpOrRefreshes) {
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1002), 0);
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1002), 0);
    // Ids below the folder range are positions in the path. With C:, Beta and Inner at 0, 1 and 2,
    // asking for 1 cuts the path after Beta and lists that folder again.
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1), 0);  // back up to Beta
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:", "Beta"}));
    write_file(c / "Beta" / "new.txt", "n");
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1), 0);  // the current folder again: listed anew
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"Inner", "new.txt", "x.doc"}));
    ASSERT_EQ(request(FS_OPEN_FOLDER, findByName(r.catalogue, "x.doc")->id), 0);  // a file's id: its folder
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:", "Beta"}));
    ASSERT_EQ(request(FS_OPEN_FOLDER, 0), 0);  // the root
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:"}));
    EXPECT_EQ(r.pathTail, r.path.first());
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"Alpha", "Beta", "a.txt", "b.bin"}));
}

TEST_F(LocalTree, UnknownFolderIdFailsWith114AndTheNextRequestSucceeds) {
    // 999 is neither a position in the path nor a folder id of the catalogue. The failed request
    // must leave the path as it was, so that Alpha can still be opened by its id afterwards.
    EXPECT_EQ(request(FS_OPEN_FOLDER, 999), 114);
    EXPECT_EQ(diag::error_state().errorNo, 114);
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:"}));
    EXPECT_EQ(request(FS_OPEN_FOLDER, 1001), 0);
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:", "Alpha"}));
}

TEST_F(LocalTree, OnlyAFolderOfTheCatalogueCanBeOpened) {
    // A file entry added to the catalogue from outside, with an id of the folder range.
    auto added = std::make_unique<FileEntry>();
    added->kind = KIND_FILE;
    added->volume = 3;
    added->id = 2000;
    added->name = "a.txt";
    r.catalogue.append(std::move(added));
    // The id matches and a.txt exists on the host, so only a check of the entry's kind can refuse
    // it.
    EXPECT_EQ(request(FS_OPEN_FOLDER, 2000), 114);
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:"}));
}

TEST_F(LocalTree, FailureIsTracedFromTheRaiseToTheCatcher) {
    diag::TraceState& t = diag::trace_state();
    t.file_name = (base.path() / "Trace").string();
    t.file = std::fopen(t.file_name.c_str(), "wb");
    t.trace_Active = true;
    EXPECT_EQ(request(FS_OPEN_FOLDER, 4242), 114);
    // The trace is written through a buffered stdio stream, so tracing is reset before the file is
    // read back.
    diag::trace_reset();
    const std::string trace = read_text(base.path() / "Trace");
    const std::size_t raise = trace.find("LongJump:<longjmp from 'localfs'");
    const std::size_t caught = trace.find("SetJump:<Return to setjmp in 'localfs'");
    const std::size_t error_no = trace.find("Int:<Error No = 114>");
    EXPECT_NE(trace.find("Local Error 114:2"), std::string::npos) << trace;
    ASSERT_NE(raise, std::string::npos) << trace;
    ASSERT_NE(caught, std::string::npos) << trace;
    ASSERT_NE(error_no, std::string::npos) << trace;
    // Positions in the text stand for order in time: the raise is logged first, then the return to
    // the catcher, and last the error number.
    EXPECT_LT(raise, caught);
    EXPECT_LT(caught, error_no);
}

TEST_F(LocalTree, CatalogueLeavesOutHiddenSystemAndDotEntries) {
    write_file(c / "Alpha" / ".hidden", "h");
    fsys::create_directory(c / "Alpha" / ".cache");
    ASSERT_EQ(::mkfifo((c / "Alpha" / "fifo").c_str(), 0644), 0);
    // The two links cover different cases: one has no target, the other leads to a real folder
    // outside the drive's own tree. The fifo is neither a regular file nor a folder.
    fsys::create_symlink(c / "nowhere", c / "Alpha" / "dangling");
    fsys::create_symlink(d, c / "Alpha" / "other-drive");
    write_file(c / "Alpha" / "seen.txt", "s");
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1001), 0);
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"seen.txt"}));
}

TEST_F(LocalTree, ReservedOperationsAreRefusedWith101) {
    const std::vector<std::string> before = names(r.catalogue);
    for (std::int16_t op : {3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 0, 99}) {
        // The values 0 and 99 stand beside the reserved numbers to cover operations that are
        // unknown altogether. The catalogue has to survive each refusal unchanged.
        EXPECT_EQ(request(op), 101) << op;
        EXPECT_EQ(names(r.catalogue), before) << op;
    }
}

TEST_F(LocalTree, ReleaseKeepsOnlyTheVolumes) {
    for (std::int16_t op : {FS_CLOSE, FS_RELEASE}) {
        ASSERT_EQ(request(FS_OPEN), 0);
        // Set by hand so that the null check below proves the release clears this pointer. The
        // list of volumes itself is kept, so the pointer would otherwise still refer to a live
        // entry.
        r.volumesTail = r.volumes.first();
        EXPECT_EQ(request(op), 0);
        EXPECT_TRUE(r.path.empty());
        EXPECT_TRUE(r.catalogue.empty());
        for (FileEntry* p : {r.volumesTail, r.pathTail, r.catalogueTail}) EXPECT_EQ(p, nullptr);
        EXPECT_EQ(names(r.volumes), (std::vector<std::string>{"C:", "D:"}));
    }
}

TEST_F(LocalTree, NextVolumeMovesOnAndWrapsRound) {
    write_file(d / "on-d.txt", "d");
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"D:"}));
    EXPECT_EQ(r.volumesTail, r.volumes.after(r.volumes.first()));
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"on-d.txt"}));
    EXPECT_EQ(r.catalogue.first()->volume, 4);
    // D: is the last of the two volumes, so the second step goes round to C: again.
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:"}));
}

TEST_F(LocalTree, NextVolumeSkipsDrivesThatHaveGoneAndStaysWhenNoneIsLeft) {
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1002), 0);
    fsys::remove_all(d);
    const FileEntry* path_before = r.path.first();
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    // Comparing the pointer and not just the names shows that the path was not rebuilt. With D:
    // gone the search finds no other drive, and the request still answers 0 with Beta open.
    EXPECT_EQ(r.path.first(), path_before);  // nothing changed
    EXPECT_EQ(names(r.path), (std::vector<std::string>{"C:", "Beta"}));
}

TEST_F(LocalTree, NextVolumeWithoutAPathFailsWith109) {
    ASSERT_EQ(request(FS_RELEASE), 0);
    EXPECT_EQ(request(FS_NEXT_VOLUME), 109);
}

// A drive whose folder has gone since the start is named in the error, whatever it is.
TEST_F(LocalTree, ADriveFolderThatHasGoneIsNamedInTheError) {
    fsys::remove_all(c);
    const std::string gone = "drive C: " + c.string() + " does not exist";
    EXPECT_EQ(request(FS_OPEN_FOLDER, 0), 109);
    EXPECT_EQ(diag::error_state().error_Text, "Internal Error - Invalid Disk Drive specified: " + gone);

    // The entry is added by hand so that the open has a file name to work with and fails on the
    // drive folder alone. The same explanation must then follow the text of error 116 as it did
    // that of 109.
    r.catalogueTail = r.catalogue.append(std::make_unique<FileEntry>());
    r.catalogueTail->name = "NEW.TXT";
    openTransferFile(r, true);
    EXPECT_EQ(diskError(), 116);
    diag::local_error(diskError());
    EXPECT_EQ(diag::error_state().error_Text, "Internal Error - File Open Failed: " + gone);

    // The folder was removed above, so its path can now be taken by a plain file. This gives the
    // second wording, for a drive path that exists but is no folder.
    write_file(c, "a file now");
    EXPECT_EQ(request(FS_OPEN_FOLDER, 0), 109);
    EXPECT_EQ(diag::error_state().error_Text,
              "Internal Error - Invalid Disk Drive specified: drive C: " + c.string() + " is not a folder");
}

TEST_F(LocalFs, OpenWithEveryDriveGoneNamesTheCurrentOne) {
    drives({fixed(3, c)});
    fsys::remove_all(c);
    // C: is fixed and gone, so no volume is readable. The error then names the current drive,
    // which gives the user a path to look at.
    EXPECT_EQ(request(FS_OPEN), 109);
    EXPECT_EQ(diag::error_state().error_Text,
              "Internal Error - Invalid Disk Drive specified: drive C: " + c.string() + " does not exist");
}

// ---- the transfer file ----

class TransferFileTest : public LocalFs {
protected:
    void SetUp() override {
        LocalFs::SetUp();
        fsys::create_directories(c / "Docs");
        drives({fixed(3, c)});
        ASSERT_EQ(request(FS_OPEN), 0);
    }

    // Makes the named file of the current folder the one being transferred.
    void select(const std::string& name) {
        // An existing entry is used where there is one, and otherwise one is added, as for a file
        // about to be received. The catalogue owns the entry and catalogueTail only points to it,
        // so select has to be called again after a request that lists the folder anew.
        FileEntry* e = findByName(r.catalogue, name);
        if (e == nullptr) {
            auto added = std::make_unique<FileEntry>();
            added->kind = KIND_FILE;
            added->volume = 3;
            added->name = name;
            e = r.catalogue.append(std::move(added));
        }
        r.catalogueTail = e;
    }

    std::vector<std::size_t> pieces(std::uint16_t block) {
        std::vector<std::size_t> sizes;
        // A count of 0 ends the loop both at the end of the file and after a read error; diskError
        // tells the two apart.
        for (Piece p = readPiece(block); p.count != 0; p = readPiece(block)) sizes.push_back(p.count);
        return sizes;
    }

    std::vector<std::uint8_t> read_all(std::uint16_t block) {
        std::vector<std::uint8_t> out;
        for (Piece p = readPiece(block); p.count != 0; p = readPiece(block))
            out.insert(out.end(), p.data, p.data + p.count);
        return out;
    }

    // Receives the bytes in blocks as the link delivers them; returns true when all were taken.
    void receive(const std::vector<std::uint8_t>& bytes, std::size_t block) {
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::size_t n = std::min(block, bytes.size() - at);
            // Room is needed for one byte more than the block because of the terminating byte.
            // That byte is not counted in commitPiece, so the next block overwrites it.
            ASSERT_LE(n + 1, receive_room());
            std::memcpy(receive_position(), bytes.data() + at, n);
            receive_position()[n] = 0;  // the block layer's terminating byte
            commitPiece(n);
        }
        // Hands over what is still in the buffer, so that write errors show in diskError before
        // the file is closed.
        flushBuffer();
    }

    // Counts the sizes of the host writes.
    void watch_writes() {
        sys().write = [this](int fd, const void* b, std::size_t n) {
            m_writes.push_back(n);
            return ::write(fd, b, n);
        };
    }

    std::vector<std::size_t> m_writes;
};

TEST_F(TransferFileTest, PiecesNeverCrossA16KiBRead) {
    write_file(c / "BIG.DAT", random_bytes(16384 * 2 + 100, 1));
    ASSERT_EQ(request(FS_OPEN), 0);
    select("BIG.DAT");
    struct Case {
        std::uint16_t block;
        std::vector<std::size_t> sizes;
    };
    // A 16384 byte read gives three pieces of 5000 and then the 1384 left over, since a piece is
    // not filled up from the next read. After two such reads the last 100 bytes form a piece of
    // their own.
    for (const Case& k : {Case{4096, {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 100}},
                          Case{5000, {5000, 5000, 5000, 1384, 5000, 5000, 5000, 1384, 100}}}) {
        openTransferFile(r, false);
        ASSERT_EQ(diskError(), 0);
        EXPECT_EQ(pieces(k.block), k.sizes) << k.block;
        closeTransferFile();
    }
}

TEST_F(TransferFileTest, ReceivedBlocksAreWrittenIn16KiBWrites) {
    const auto bytes = random_bytes(16384 * 2 + 100, 2);
    struct Case {
        std::size_t block;
        std::vector<std::size_t> writes;
    };
    // The buffer is written once it holds at least 16384 bytes, and then as a whole. Blocks of
    // 5000 reach 20000 after the fourth, and the remaining 12868 stay below the limit until the
    // flush.
    for (const Case& k : {Case{4096, {16384, 16384, 100}}, Case{5000, {20000, 12868}}}) {
        select("OUT.DAT");
        m_writes.clear();
        watch_writes();
        openTransferFile(r, true);
        ASSERT_EQ(diskError(), 0);
        receive(bytes, k.block);
        closeTransferFile();
        EXPECT_EQ(diskError(), 0);
        EXPECT_EQ(m_writes, k.writes) << k.block;
        EXPECT_EQ(read_file(c / "OUT.DAT"), bytes);
    }
}

TEST_F(TransferFileTest, FilesComeBackByteForByte) {
    // The sizes cover an empty file, a single byte, an uneven tail, and 1 MiB, which is exactly 64
    // reads of 16 KiB and so ends on a full buffer.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384 * 2 + 100}, std::size_t{1} << 20}) {
        const auto bytes = random_bytes(size, static_cast<unsigned>(size));
        select("Round.trip");
        openTransferFile(r, true);
        receive(bytes, 4096);
        closeTransferFile();
        ASSERT_EQ(diskError(), 0) << size;
        EXPECT_EQ(read_file(c / "Round.trip"), bytes) << size;
        openTransferFile(r, false);
        ASSERT_EQ(diskError(), 0) << size;
        EXPECT_EQ(read_all(4096), bytes) << size;
        closeTransferFile();
    }
}

TEST_F(TransferFileTest, FileInAFolderGoesToThatFolder) {
    ASSERT_EQ(request(FS_OPEN_FOLDER, 1001), 0);
    select("IN.TXT");
    openTransferFile(r, true);
    receive({'h', 'i'}, 4096);
    closeTransferFile();
    EXPECT_EQ(read_text(c / "Docs" / "IN.TXT"), "hi");
}

TEST_F(TransferFileTest, ReceivedFileTakesItsNameOnlyWhenComplete) {
    write_file(c / "report.txt", "old");
    ASSERT_EQ(request(FS_OPEN), 0);
    // The different case must find the existing report.txt and replace it under its own spelling,
    // not add a second file.
    select("REPORT.TXT");
    openTransferFile(r, true);
    receive(random_bytes(20000, 3), 4096);
    EXPECT_EQ(read_text(c / "report.txt"), "old");
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"Docs", "report.txt"}));
    // Listing the folder while the transfer is open must not disturb it: closeTransferFile takes
    // no request, so the target was settled when the file was opened.
    ASSERT_EQ(request(FS_OPEN_FOLDER, 0), 0);
    EXPECT_EQ(names(r.catalogue), (std::vector<std::string>{"Docs", "report.txt"}));  // nothing half-made is listed
    closeTransferFile();
    EXPECT_EQ(read_file(c / "report.txt"), random_bytes(20000, 3));
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs", "report.txt"}));
}

TEST_F(TransferFileTest, StoppedTransferLeavesTheOldFileAndNoPartialOne) {
    write_file(c / "KEEP.TXT", "old");
    ASSERT_EQ(request(FS_OPEN), 0);
    for (const char* name : {"KEEP.TXT", "NEW.TXT"}) {
        select(name);
        openTransferFile(r, true);
        // At 40000 bytes several writes have already reached the disk, so abandoning has something
        // to remove.
        receive(random_bytes(40000, 4), 4096);
        abandon_transfer_file();
    }
    EXPECT_EQ(read_text(c / "KEEP.TXT"), "old");
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs", "KEEP.TXT"}));
}

TEST_F(TransferFileTest, OpeningAnotherTransferDropsAnUnfinishedOne) {
    select("FIRST.TXT");
    openTransferFile(r, true);
    receive({'1'}, 4096);
    select("SECOND.TXT");
    // There is no close or abandon in between, so the open itself has to discard FIRST.TXT along
    // with its byte.
    openTransferFile(r, true);
    receive({'2'}, 4096);
    closeTransferFile();
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs", "SECOND.TXT"}));
}

TEST_F(TransferFileTest, DiskFailuresAreReportedAndLeaveNoPartialFile) {
    write_file(c / "KEEP.TXT", "old");
    ASSERT_EQ(request(FS_OPEN), 0);
    struct Case {
        const char* what;
        int open_errno;
        int write_errno;
        int error;
    };
    for (const Case& k : {Case{"write-protected", EROFS, 0, 127}, Case{"full", 0, ENOSPC, 126},
                          Case{"failing", 0, EIO, 125}, Case{"a folder that may not be written", EACCES, 0, 127}}) {
        for (const char* name : {"KEEP.TXT", "NEW.TXT"}) {
            std::size_t written = 0;
            sys().openat = [&](int dir, const std::string& name, int flags, mode_t mode) {
                // Only opens that create a file are refused. Folders are still opened normally, so
                // the failure falls on the new file and not on the way to it.
                if (k.open_errno != 0 && (flags & O_CREAT) != 0) {
                    errno = k.open_errno;
                    return -1;
                }
                return ::openat(dir, name.c_str(), flags, mode);
            };
            // The first 16 KiB fit; then the device refuses.
            sys().write = [&](int fd, const void* b, std::size_t n) -> ssize_t {
                // Blocks of 4096 fill the first write to exactly 16384 bytes, which passes; the
                // next one fails with part of the file already on disk.
                if (k.write_errno != 0 && written >= 16384) {
                    errno = k.write_errno;
                    return -1;
                }
                written += n;
                return ::write(fd, b, n);
            };
            select(name);
            openTransferFile(r, true);
            receive(random_bytes(50000, 5), 4096);
            EXPECT_EQ(diskError(), k.error) << k.what << " " << name;
            closeTransferFile();
            // Closing must neither clear the error nor replace it, because the caller may look
            // only after the close.
            EXPECT_EQ(diskError(), k.error) << k.what << " " << name;
            EXPECT_EQ(read_text(c / "KEEP.TXT"), "old") << k.what;
            EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs", "KEEP.TXT"})) << k.what << " " << name;
        }
    }
}

TEST_F(TransferFileTest, FailingFinalWriteIsReportedAtClose) {
    select("LATE.TXT");
    openTransferFile(r, true);
    receive({'a', 'b'}, 4096);
    // The two bytes were written without trouble, so the fault appears only when close syncs the
    // file. The file must not get its name before that has succeeded.
    sys().fsync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    closeTransferFile();
    EXPECT_EQ(diskError(), 126);
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs"}));
}

TEST_F(TransferFileTest, DataLeftInTheBufferAtCloseAreKept) {
    select("TAIL.TXT");
    openTransferFile(r, true);
    std::memcpy(receive_position(), "tail", 4);
    // There is no flushBuffer here, unlike in receive, so close has to write the four bytes
    // itself.
    commitPiece(4);
    closeTransferFile();
    EXPECT_EQ(read_text(c / "TAIL.TXT"), "tail");
}

TEST_F(TransferFileTest, ReadErrorEndsTheFileWithAnIoError) {
    write_file(c / "BAD.DAT", random_bytes(1000, 6));
    ASSERT_EQ(request(FS_OPEN), 0);
    select("BAD.DAT");
    sys().read = [](int, void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    openTransferFile(r, false);
    // Opening succeeds because nothing is read until the first readPiece, which is where the error
    // appears.
    ASSERT_EQ(diskError(), 0);
    EXPECT_EQ(readPiece(4096).count, 0u);
    EXPECT_EQ(diskError(), 125);
    closeTransferFile();
    EXPECT_EQ(read_file(c / "BAD.DAT"), random_bytes(1000, 6));
}

TEST_F(TransferFileTest, AFileThatIsOnlySentIsOpenedForReading) {
    write_file(c / "RO.TXT", std::string("ro"));
    ASSERT_EQ(request(FS_OPEN), 0);
    // A read-only file: any open that asks to write it is refused.
    sys().openat = [](int dir, const std::string& name, int flags, mode_t mode) {
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return ::openat(dir, name.c_str(), flags, mode);
    };
    select("RO.TXT");
    openTransferFile(r, false);
    ASSERT_EQ(diskError(), 0);
    EXPECT_EQ(read_all(4096), (std::vector<std::uint8_t>{'r', 'o'}));
    closeTransferFile();
}

TEST_F(TransferFileTest, MissingFileOrNoFileNamedFailsTheOpenWith116) {
    select("ABSENT.TXT");
    openTransferFile(r, false);
    EXPECT_EQ(diskError(), 116);
    r.catalogueTail = nullptr;
    openTransferFile(r, true);
    EXPECT_EQ(diskError(), 116);
    // Docs exists as a folder, so the open must fail at once and leave it in place.
    select("Docs");
    openTransferFile(r, true);  // a folder of that name
    EXPECT_EQ(diskError(), 116);
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs"}));
}

TEST_F(TransferFileTest, NamesThatCouldLeaveTheFolderAreRefused) {
    const fsys::path outside = base.path();
    for (const std::string& name :
         std::vector<std::string>{"..", ".", "../ESCAPE", "..\\ESCAPE", "Docs\\INNER", "/tmp/x", "C:X", "ctl\x01",
                                  std::string("nul\0x", 5), ".profile", ""}) {
        select(name);
        openTransferFile(r, true);
        EXPECT_EQ(diskError(), 116) << name;
        // Data may still arrive after a refused open. Receiving and closing must then create
        // nothing, which the folder listings at the end confirm.
        receive({'x'}, 4096);
        closeTransferFile();
    }
    // A folder on the path whose name came from outside is checked as well.
    auto bad = std::make_unique<FileEntry>();
    bad->kind = KIND_FOLDER;
    bad->name = "..";
    r.pathTail = r.path.append(std::move(bad));
    select("OK.TXT");
    openTransferFile(r, true);
    EXPECT_EQ(diskError(), 116);
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"Docs"}));
    EXPECT_EQ(names_in(c / "Docs"), std::vector<std::string>{});
    // A name such as ../ESCAPE would land here, one level above the drive.
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"c", "d"}));
}

TEST_F(TransferFileTest, BlockReceivedAtTheLastPositionFitsTheBuffer) {
    select("EDGE.DAT");
    openTransferFile(r, true);
    // One byte short of the 16384 at which the buffer is written out, so it stays as full as it
    // can be between blocks. The next block then needs 16383 + 65535 + 1 = 81919 bytes in all.
    std::memset(receive_position(), 'a', 16383);
    commitPiece(16383);
    EXPECT_GE(receive_room(), 65536u);  // the largest block the link can carry, and its end byte
    std::memset(receive_position(), 'b', 65535);
    receive_position()[65535] = 0;
    commitPiece(65535);
    closeTransferFile();
    const auto written = read_file(c / "EDGE.DAT");
    ASSERT_EQ(written.size(), 16383u + 65535u);
    // The bytes on either side of the seam show that the second block follows directly and that no
    // terminating byte got into the file.
    EXPECT_EQ(written[16382], 'a');
    EXPECT_EQ(written[16383], 'b');
}

}  // namespace
}  // namespace cfy::fs
