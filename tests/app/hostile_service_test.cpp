// `cfywin --answer` against what a hostile caller or a hostile place can do: a folder
// where its log cannot be written, and puts of names the PC's listing would never show or
// into a folder that cannot be written, refused before the caller sends anything. The real
// programs over linesim, against both `cfyremote call` and `cfyremote call --literal`. A
// read-only folder is a read-only bind mount in a mount namespace of the service's own,
// since permissions do not stop root.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/watched_process.h"

namespace cfy::app {
namespace {

namespace fsys = std::filesystem;
using test::WatchedProcess;

constexpr const char* k_password = "ferry1";
constexpr int k_start_ms = 20'000;
constexpr int k_call_ms = 120'000;

// Whether a command can run with a read-only bind mount of its own.
bool read_only_mounts_work() {
    static const bool works = std::system("unshare -m sh -c 'mount --bind -o ro / / && exit 0' >/dev/null 2>&1") == 0;
    return works;
}

class HostileCaller : public ::testing::TestWithParam<bool>, protected test::ServiceWorld {
protected:
    HostileCaller() {
        fsys::create_directories(service);
        // CFYWIN.DEF as Set Defaults writes it: Answer mode on COM1 by cable.
        const fsys::path here = fsys::current_path();
        fsys::current_path(service);
        core::settings().mode = core::k_mode_answer;
        core::settings().set_password(k_password);
        core::settings_write();
        fsys::current_path(here);
        test::write_file(mac / "small.txt", "a small file\r");
        test::write_file(mac / "big.bin", std::string(10000, 'x'));
    }

    // The service in its folder; the folders named are read-only for it.
    std::unique_ptr<WatchedProcess> start_host(const std::vector<fsys::path>& read_only = {}) {
        std::string script;
        for (const fsys::path& d : read_only)
            script += "mount --bind -o ro '" + d.string() + "' '" + d.string() + "' && ";
        script += "cd '" + service.string() + "' && exec \"$0\" --answer";
        auto host = std::make_unique<WatchedProcess>(
            std::vector<std::string>{"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, CFYWIN_BIN},
            dir.path() / "host.out");
        EXPECT_TRUE(host->wait_for("Waiting for Connection from Remote Macintosh", k_start_ms)) << host->output();
        return host;
    }

    std::unique_ptr<WatchedProcess> call(const std::string& password, const std::vector<std::string>& commands) {
        std::vector<std::string> argv{CFY_REMOTE_BIN, "call", "--port", line->end_b(), "--password", password};
        if (GetParam()) argv.emplace_back("--literal");
        argv.insert(argv.end(), commands.begin(), commands.end());
        return std::make_unique<WatchedProcess>(argv, dir.path() / "call.out");
    }

    fsys::path service = dir.path() / "service";
};

// Its folder cannot take the log: it says so once, with the reason, and every log line
// still reaches standard error.
TEST_P(HostileCaller, AServiceWithoutALogFileStillLogsToStandardError) {
    if (!read_only_mounts_work()) GTEST_SKIP() << "no read-only bind mount can be made here (unshare -m, mount)";
    ASSERT_TRUE(line->ready());
    auto host = start_host({service});
    auto caller = call("guess", {"ls"});
    (void)caller->wait(k_call_ms);
    ASSERT_TRUE(host->wait_for("Log-on Refused", k_call_ms)) << host->output();
    host->signal(SIGTERM);
    (void)host->wait(k_start_ms);
    const std::string out = host->output();
    const std::string said = "Could not open Log File CFYWIN.LOG: Read-only file system";
    ASSERT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(out.find(said, out.find(said) + 1), std::string::npos) << "said once: " << out;
    EXPECT_FALSE(fsys::exists(service / "CFYWIN.LOG"));
}

// Names that the listing would never show, and a folder that cannot be written, are
// refused with an E before any Y: the caller sends none of the file, and the PC shows no
// file being received.
TEST_P(HostileCaller, PutsThatCannotBecomeAFileAreRefusedBeforeTheYes) {
    ASSERT_TRUE(line->ready());
    struct Case {
        const char* what;
        std::string name;
        bool read_only;
        const char* error;
    };
    const Case cases[] = {
        {"a C1 control",
         "C1\x9b"
         "2J.TXT",
         false, "error 116"},
        {"a C1 control in UTF-8", "C1\xc2\x9d.TXT", false, "error 116"},
        {"a right-to-left override", "RTL\xe2\x80\xaeTXT.EXE", false, "error 116"},
        {"bytes that are not UTF-8", "BAD\xff\xfe.TXT", false, "error 116"},
        {"200 characters", std::string(200, 'N'), false, "error 116"},
        {"a read-only folder", "NEW.TXT", true, "error 127 (W) from the PC: PC Disk is Write Protected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.read_only && !read_only_mounts_work()) {
            ADD_FAILURE() << "no read-only bind mount can be made here (unshare -m, mount)";
            continue;
        }
        auto host = start_host(c.read_only ? std::vector<fsys::path>{pc} : std::vector<fsys::path>{});
        auto caller = call(k_password, {"put", (mac / "big.bin").string(), c.name, "bye"});
        (void)caller->wait(k_call_ms);
        EXPECT_NE(caller->output().find(c.error), std::string::npos) << caller->output();
        host->signal(SIGTERM);
        (void)host->wait(k_start_ms);
        EXPECT_EQ(host->output().find("Receiving File->"), std::string::npos) << host->output();
        EXPECT_EQ(cfy::testing::names_in(pc), std::vector<std::string>{}) << "nothing made";
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, HostileCaller, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "literal" : "ours"; });

}  // namespace
}  // namespace cfy::app
