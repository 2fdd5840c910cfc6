// The remote file system client against a remote whose replies come from the input:
// FS_OPEN (link start, log-on, parameters, path and catalogue), then up to four further
// requests, over a PC drive in the scratch folder. Whatever the remote sends, every
// request returns through its own catcher; the request's tails stay on their lists; no
// file appears outside the PC drive; a file sent, or one fetched or translated that did
// not arrive, leaves the PC's files as they were, and its catalogue lists no file that
// is not on the disk.
//
// Input: a flags byte, two operations bytes, then the remote's script (read_script): its
// blocks answer the PC's blocks in turn.
//   flags: bit 0 trace; bit 1 a fetched file takes the remote's name on the PC (as it
//     came from the line) instead of REPORT.TXT; bits 2 to 4 the progress report that
//     asks to stop (0 none)
//   operations: four 4-bit codes, high half of the first byte first: 0 open the first
//     folder of the catalogue, 1 next volume, 2 fetch the first file of the catalogue,
//     3 send REPORT.TXT, 4 translate REPORT.TXT, 5 close, 6 release, 7 open again,
//     8 open the path's first element, 9 a reserved operation, others nothing
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/modules.h"
#include "core/settings.h"
#include "fs/fsutil.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/pc_drive.h"
#include "fuzz/support/remote_peer.h"
#include "platform/dos.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::fuzz {
namespace {

namespace fsys = std::filesystem;

int g_stop_at_report = 0;
int g_reports = 0;
int status_poll(int) { return ++g_reports == g_stop_at_report ? 1 : 0; }

fs::FileEntry* first_of_kind(const fs::EntryList& list, int kind) {
    return list.find_if([kind](const fs::FileEntry& e) { return e.kind == kind; });
}

class Session {
public:
    Session(fs::FsRequest& right, fs::FsRequest& left, bool remote_names)
        : m_right(right), m_left(left), m_remote_names(remote_names) {}

    // Carries out one operation code (nothing when it has nothing to work on).
    void run(int code, const fsys::path& pc) {
        switch (code) {
        case 0: folder(first_of_kind(m_right.catalogue, fs::KIND_FOLDER)); break;
        case 1: (void)request(fs::FS_NEXT_VOLUME); break;
        case 2: fetch(pc); break;
        case 3: transfer(fs::FS_PUT_FILE, "Report", pc); break;
        case 4: transfer(fs::FS_TRANSLATE, "REPORT.RTF", pc); break;
        case 5: (void)request(fs::FS_CLOSE); break;
        case 6: (void)request(fs::FS_RELEASE); break;
        case 7: (void)request(fs::FS_OPEN); break;
        case 8: folder(m_right.path.first()); break;
        case 9: (void)request(8); break;
        default: break;
        }
        check_lists(m_right, "remote");
        check_lists(m_left, "PC");
        check_pc_catalogue(m_left, pc);
    }

    std::int16_t request(std::int16_t op, std::int32_t arg = 0) {
        m_right.op = op;
        m_right.arg = arg;
        return fs::remotefs_Request(m_right);
    }

private:
    void folder(const fs::FileEntry* e) {
        if (e != nullptr) (void)request(fs::FS_OPEN_FOLDER, e->id);
    }

    static std::unique_ptr<fs::FileEntry> new_entry(const std::string& name) {
        auto e = std::make_unique<fs::FileEntry>();
        e->kind = fs::KIND_FILE;
        e->name = name;
        return e;
    }

    void describe(fs::TransferDescriptor& d, fs::FileEntry* source, std::unique_ptr<fs::FileEntry> target) {
        d = fs::TransferDescriptor{};
        d.srcFormat = d.dstFormat = 1;
        d.pcKind = 1;
        d.srcEntry = source;
        d.dstEntry = std::move(target);
        d.localFs = d.srcFs = d.dstFs = &m_left;
        m_right.descriptor = &d;
    }

    void fetch(const fsys::path& pc) {
        fs::FileEntry* file = first_of_kind(m_right.catalogue, fs::KIND_FILE);
        if (file != nullptr) move(fs::FS_GET_FILE, file, m_remote_names ? file->name : "REPORT.TXT", pc);
    }

    void transfer(std::int16_t op, const std::string& target, const fsys::path& pc) {
        if (fs::FileEntry* source = fs::findByName(m_left.catalogue, "REPORT.TXT")) move(op, source, target, pc);
    }

    // A file that failed to arrive, and any file sent, leave the PC's files as they were.
    void move(std::int16_t op, fs::FileEntry* source, const std::string& target, const fsys::path& pc) {
        const Files before = files_below(pc);
        fs::TransferDescriptor d;
        describe(d, source, new_entry(target));
        const bool ok = request(op) == 0;
        m_right.descriptor = nullptr;
        if (!ok || op == fs::FS_PUT_FILE) expect(files_below(pc) == before, "a transfer changed the PC's files");
    }

    fs::FsRequest& m_right;
    fs::FsRequest& m_left;
    bool m_remote_names;
};

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t flags = in.u8();
    const std::uint16_t operations = in.u16();

    fuzz::InScratchDir in_scratch;
    fuzz::LinkFixture fx(false);
    fuzz::TraceScope trace(flags & 0x01);
    fuzz::g_stop_at_report = (flags >> 2) & 0x07;
    fuzz::g_reports = 0;
    xfer::set_status_poll(fuzz::status_poll);
    core::settings().set_password("secret");
    const auto pc = fuzz::make_pc_drive();

    fs::FsRequest left;
    left.op = fs::FS_OPEN;
    fs::localfs_Request(left);
    fuzz::expect(left.fsError == 0, "the PC drive does not open");
    fs::FsRequest right;
    {
        fuzz::RemotePeer peer(fx, fuzz::read_script(in));
        fuzz::Session session(right, left, flags & 0x02);
        (void)session.request(fs::FS_OPEN);
        for (int i = 0; i < 4; ++i) session.run((operations >> (4 * (3 - i))) & 0x0F, pc);
        (void)session.request(fs::FS_CLOSE);
    }
    fuzz::expect(fuzz::only_drive_log_and_trace(pc), "a file appeared outside the PC drive");
    xfer::set_status_poll(nullptr);
    app::reset_file_systems();
    return 0;
}
