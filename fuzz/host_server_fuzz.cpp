// The Answer side's server against a calling remote whose blocks come from the input:
// log-on, the requests "1" to "9", "<", ">", "R" and anything else, over a PC drive in
// the scratch folder. Whatever the remote sends, hostServe returns once the user stops
// (15 s after the line goes quiet), with the line closed and the lists released; no file
// appears outside the PC drive, and every name the remote made on it is one the drive may
// hold.
//
// Input: a flags byte (bit 0 trace; bit 1 the remote starts with ENQ, as a caller does),
// then the remote's script (read_script): with bit 0 of its control bytes clear, a block
// goes as soon as the one before is acknowledged; set, once the PC has replied.
#include <filesystem>
#include <string>

#include "app/modules.h"
#include "core/settings.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fuzz/support/fuzz_env.h"
#include "fuzz/support/pc_drive.h"
#include "fuzz/support/remote_peer.h"
#include "link/comport.h"
#include "link/progress.h"
#include "platform/dos.h"

namespace cfy::fuzz {
namespace {

namespace fsys = std::filesystem;

// No name the line brought may reach the disk with a separator, a control character or
// a drive colon in it.
bool drive_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

void check_names(const fsys::path& drive) {
    for (const auto& e : fsys::recursive_directory_iterator(drive))
        expect(drive_name(e.path().filename().string()), "the remote made a name the drive must not hold");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t flags = in.u8();

    fuzz::InScratchDir in_scratch;
    fuzz::LinkFixture fx(false);
    fuzz::TraceScope trace(flags & 0x01);
    core::Settings& s = core::settings();
    s.mode = core::k_mode_answer;
    s.set_password("secret");
    const auto pc = fuzz::make_pc_drive();

    fs::FsRequest left;
    left.op = fs::FS_OPEN;
    fs::localfs_Request(left);
    fuzz::expect(left.fsError == 0, "the PC drive does not open");
    {
        fuzz::RemotePeer peer(fx, fuzz::read_script(in));
        if (flags & 0x02) peer.call();
        // The Answer Status screen's check: the user's stop ends the connection.
        const auto idle = [&fx] { return fx.clock.now_ms() >= fx.clock.stop_from_ms ? 121 : 0; };
        fs::hostServe(left, idle);
    }
    fuzz::expect(!link::comport_state().com_is_open, "hostServe returned with the line open");
    fuzz::expect(link::link_status().link_State == link::k_offline, "hostServe returned on-line");
    fuzz::expect(left.path.empty() && left.catalogue.empty(), "hostServe returned with its lists held");
    fuzz::expect(fuzz::only_drive_log_and_trace(pc), "a file appeared outside the PC drive");
    fuzz::check_names(pc);
    app::reset_file_systems();
    return 0;
}
