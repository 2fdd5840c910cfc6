// The PC against a scripted remote on the fake line, one world per case: a PC disk with
// an earlier file and a letter, a remote with a folder and a report, and the operations
// of the remote file system with the checks of what the PC holds after each.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fs/fsutil.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "platform/dos.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/entry_names.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/wire_remote.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs::scripted {

namespace fsys = std::filesystem;
using test::Bytes;

inline constexpr std::int16_t k_text = 41;
inline constexpr std::int16_t k_rtf = 112;
inline const std::string k_earlier = "the earlier file";

inline FileEntry entry(std::int16_t kind, std::int32_t id, std::int32_t size, const std::string& name) {
    FileEntry e;
    e.kind = kind;
    e.volume = 1;
    e.id = id;
    e.size = size;
    e.type = {'T', 'E', 'X', 'T'};
    e.creator = {'t', 't', 'x', 't'};
    e.name = name;
    return e;
}

using test::names;

inline int never_stop(int) { return 0; }

enum class Op { open, next_volume, open_folder, get_over, get_new, put, translate };
inline const char* op_name(Op op) {
    switch (op) {
    case Op::open: return "open";
    case Op::next_volume: return "next volume";
    case Op::open_folder: return "open folder";
    case Op::get_over: return "get over an earlier file";
    case Op::get_new: return "get under a new name";
    case Op::put: return "put";
    case Op::translate: return "translate";
    }
    return "";
}
inline constexpr Op k_ops[] = {Op::open,    Op::next_volume, Op::open_folder, Op::get_over,
                               Op::get_new, Op::put,         Op::translate};

// One PC with its disk and one remote, fresh for each case.
class World {
public:
    World() {
        test::begin_file_systems(never_stop, "secret");
        fsys::create_directory(pc);
        platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
        cfy::testing::write_file(pc / "REPORT.TXT", k_earlier);
        cfy::testing::write_file(pc / "LETTER.TXT", letter);
        remote.path = {entry(KIND_VOLUME, 2, 5000000, "Mac HD")};
        remote.catalogue = {entry(KIND_FOLDER, 20, 0, "Letters"), entry(KIND_FILE, 2, 1000, "Report")};
        remote.documents["Report"] = report;
        left.op = FS_OPEN;
        localfs_Request(left);
        EXPECT_EQ(left.fsError, 0);
    }
    ~World() { test::end_file_systems(left, right); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    int request(std::int16_t op, std::int32_t arg = 0) {
        right.op = op;
        right.arg = arg;
        return remotefs_Request(right);
    }
    int transfer(std::int16_t op, FileEntry* source, const std::string& name, std::int16_t dst_format = k_text) {
        if (source == nullptr) return -1;
        d = TransferDescriptor{};
        d.srcFormat = k_text;
        d.dstFormat = dst_format;
        d.pcKind = 1;
        d.srcEntry = source;
        d.dstEntry = std::make_unique<FileEntry>(entry(KIND_FILE, 0, 0, name));
        d.localFs = d.srcFs = d.dstFs = &left;
        right.descriptor = &d;
        return request(op);
    }
    int perform(Op op) {
        switch (op) {
        case Op::open: return request(FS_OPEN);
        case Op::next_volume: return request(FS_NEXT_VOLUME);
        case Op::open_folder: return request(FS_OPEN_FOLDER, 20);
        case Op::get_over: return transfer(FS_GET_FILE, findByName(right.catalogue, "Report"), "REPORT.TXT");
        case Op::get_new: return transfer(FS_GET_FILE, findByName(right.catalogue, "Report"), "NEW.TXT");
        case Op::put: return transfer(FS_PUT_FILE, findByName(left.catalogue, "LETTER.TXT"), "Letter");
        case Op::translate: return transfer(FS_TRANSLATE, findByName(left.catalogue, "LETTER.TXT"), "NEW.TXT", k_rtf);
        }
        return -1;
    }
    // Opens the link for any operation but the open itself.
    void prepare(Op op) {
        if (op != Op::open) {
            ASSERT_EQ(request(FS_OPEN), 0);
        }
    }

    // What the PC holds after a failed request: nothing lost, nothing half made.
    void expect_nothing_lost(Op op) {
        EXPECT_EQ(cfy::testing::read_text(pc / "REPORT.TXT"), k_earlier);
        EXPECT_EQ(cfy::testing::read_file(pc / "LETTER.TXT"), letter);
        EXPECT_EQ(cfy::testing::names_in(pc), (std::vector<std::string>{"LETTER.TXT", "REPORT.TXT"}));
        EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"LETTER.TXT", "REPORT.TXT"}));
        EXPECT_EQ(localfs_module().transfer.handle, 0) << "the transfer file is closed";
        if (op == Op::put && remote.documents.count("Letter") != 0) {
            EXPECT_EQ(remote.documents["Letter"], letter) << "stored whole or not at all";
        }
    }
    // What the PC holds after the request worked.
    void expect_done(Op op) {
        switch (op) {
        case Op::get_over: EXPECT_EQ(cfy::testing::read_file(pc / "REPORT.TXT"), report); break;
        case Op::get_new: EXPECT_EQ(cfy::testing::read_file(pc / "NEW.TXT"), report); break;
        case Op::put: EXPECT_EQ(remote.documents["Letter"], letter); break;
        case Op::translate: EXPECT_EQ(cfy::testing::read_file(pc / "NEW.TXT"), letter); break;
        default: break;
        }
        EXPECT_EQ(localfs_module().transfer.handle, 0);
    }
    // The program goes on: on the same link when it is up, else on a new connection.
    void expect_next_request_works() {
        if (remotefs_state().line_up) {
            EXPECT_EQ(request(FS_NEXT_VOLUME), 0) << "the link was kept";
        } else {
            EXPECT_EQ(request(FS_OPEN), 0) << "a new connection";
            EXPECT_EQ(remotefs_state().linkError, 0);
        }
        EXPECT_EQ(request(FS_OPEN_FOLDER, 20), 0);
    }

    test::TempCurrentDir cwd;
    test::LinkEnvironment env;
    test::WireRemote remote{env, 512, 512};
    cfy::testing::TempDir box;  // holds the PC's folder and nothing else
    fsys::path pc = box.path() / "C";
    Bytes letter = cfy::testing::random_bytes(1300, 9);
    Bytes report = cfy::testing::random_bytes(1000, 4);
    FsRequest left;
    FsRequest right;
    TransferDescriptor d;
};

}  // namespace cfy::fs::scripted
