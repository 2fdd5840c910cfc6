// The command line against what a hostile Macintosh, caller or local user can put in its
// way: links planted in PCDIR and in the working folder, names that carry terminal
// escapes, password files that never end or never answer, a folder listing without end
// and a folder that contains itself. The real programs over linesim, against both
// `cfyremote answer` and `cfyremote answer --literal`; the hostile Macintosh is
// cfyremote's test-only mode CFYREMOTE_HOSTILE.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/watched_process.h"

namespace cfy::app {
namespace {

namespace fsys = std::filesystem;
using test::WatchedProcess;

constexpr const char* k_password = "ferry1";
constexpr int k_run_ms = 120'000;
constexpr int k_usage_ms = 10'000;  // a usage error comes before any connection

struct Outcome {
    int status = -1;
    std::string output;
};

// What a terminal would act on: a C0 control other than the line end, DEL, a C1 control
// (as a byte or in UTF-8) or a bidirectional override.
bool holds_raw_control(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F && (i == 0 || text[i - 1] != '\xc2')))
            return true;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
        if (text.compare(i, 3, "\xe2\x80\xae") == 0) return true;
    }
    return false;
}

class HostileMacintosh : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        for (const fsys::path& dir : {mac / "Tree" / "Sub", line_dir, elsewhere}) fsys::create_directories(dir);
        test::write_file(mac / "Tree" / "top.txt", "top of the tree\r");
        test::write_file(mac / "Tree" / "Sub" / "B.TXT", "from the Macintosh\r");
        test::write_file(root.path() / "password", std::string(k_password) + "\n");
        fsys::permissions(root.path() / "password", fsys::perms::owner_read | fsys::perms::owner_write);
    }

    void start(const char* hostile = nullptr) {
        peer.reset();
        line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{});
        ASSERT_TRUE(line->ready());
        test::EnvVar mode("CFYREMOTE_HOSTILE", hostile);
        peer =
            std::make_unique<test::AnswerPeer>(line->end_b(), std::vector<std::string>{"Macintosh HD=" + mac.string()},
                                               k_password, 1280, 4096, root.path() / "peer.log", GetParam());
        ASSERT_TRUE(peer->ready());
    }

    Outcome run(std::vector<std::string> args, int limit_ms = k_run_ms) {
        std::vector<std::string> argv{CFYWIN_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--port", line->end_a(), "--password-file", (root.path() / "password").string()});
        WatchedProcess process(argv, root.path() / "cfywin.out");
        const int status = process.wait(limit_ms);
        return {status, process.output()};
    }

    [[nodiscard]] std::string log() const { return test::read_file(cwd.path() / "CFYWIN.LOG"); }

    cfy::testing::TempDir root;
    test::TempCurrentDir cwd;
    fsys::path mac = root.path() / "mac";
    fsys::path line_dir = root.path() / "line";
    fsys::path elsewhere = root.path() / "elsewhere";
    fsys::path pc = cwd.path() / "backup";
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::AnswerPeer> peer;
};

// A link already in PCDIR where get -r would make a folder or a file leads nowhere: the
// get names it, and what it leads to stays as it was, with --overwrite too.
TEST_P(HostileMacintosh, LinksInPcdirAreRefusedByNameAndNothingOutsideChanges) {
    test::write_file(elsewhere / "B.TXT", "precious");
    test::write_file(elsewhere / "precious2.txt", "precious too");
    fsys::create_directories(pc / "Tree");
    fsys::create_directory_symlink(elsewhere, pc / "Tree" / "Sub");
    fsys::create_symlink(elsewhere / "precious2.txt", pc / "Tree" / "top.txt");
    start();
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--overwrite"}}) {
        std::vector<std::string> args{"get", "-r"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"Macintosh HD:Tree", "backup"});
        const Outcome o = run(args);
        SCOPED_TRACE(o.output);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.output.find("backup/Tree/Sub: it is a link, which is not followed"), std::string::npos);
        EXPECT_NE(o.output.find("backup/Tree/top.txt is a link, which is not followed"), std::string::npos);
        EXPECT_EQ(cfy::testing::names_in(elsewhere), (std::vector<std::string>{"B.TXT", "precious2.txt"}));
        EXPECT_EQ(test::read_file(elsewhere / "B.TXT"), "precious");
        EXPECT_EQ(test::read_file(elsewhere / "precious2.txt"), "precious too");
        EXPECT_TRUE(fsys::is_symlink(pc / "Tree" / "Sub"));
        EXPECT_TRUE(fsys::is_symlink(pc / "Tree" / "top.txt"));
    }
}

// CFYWIN.LOG and Trace planted as links in the working folder: neither target is touched,
// and the program says which name it would not follow.
TEST_P(HostileMacintosh, PlantedLogAndTraceLinksAreNotFollowed) {
    test::write_file(elsewhere / "precious.txt", "precious");
    test::write_file(elsewhere / "precious2.txt", "precious too");
    fsys::create_symlink(elsewhere / "precious.txt", cwd.path() / "CFYWIN.LOG");
    fsys::create_symlink(elsewhere / "precious2.txt", cwd.path() / "Trace");
    start();
    test::EnvVar trace("NVTRACE", "on");
    const Outcome o = run({"ls"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(test::read_file(elsewhere / "precious.txt"), "precious");
    EXPECT_EQ(test::read_file(elsewhere / "precious2.txt"), "precious too");
    EXPECT_NE(o.output.find("Could not open Log File CFYWIN.LOG: it is a link, which is not followed"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("Could not open Trace File Trace: it is a link, which is not followed"), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("volume"), std::string::npos) << "the listing went on";
}

// Names with terminal escapes, line ends and C1 controls are printed escaped, one entry a
// line, on standard output, standard error and in the log; on the PC they become names
// without them.
TEST_P(HostileMacintosh, NamesWithTerminalEscapesArePrintedEscapedAndNeverKeptOnDisk) {
    const std::vector<std::string> names{"osc\x1b]0;owned\x07",
                                         "csi\x1b[2Jclear",
                                         "bell\x07",
                                         "bs\x08x",
                                         "cr\rx",
                                         "lf\nforged 0 line",
                                         "c1 \x9b"
                                         "31m",
                                         "c1 \xc2\x9d"
                                         "x",
                                         "rtl\xe2\x80\xaetxt.exe"};
    fsys::create_directories(mac / "Odd");
    for (const std::string& n : names) test::write_file(mac / "Odd" / n, "odd\r");
    start("any-names");
    const Outcome listed = run({"ls", "Macintosh HD:Odd"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_FALSE(holds_raw_control(listed.output)) << listed.output;
    // One line an entry, besides the one that says the link is starting.
    const long lines = std::count(listed.output.begin(), listed.output.end(), '\n');
    const long connecting = listed.output.find("cfywin: connecting on ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines - connecting, static_cast<long>(names.size())) << listed.output;
    for (const char* shown : {"osc\\x1b]0;owned\\x07", "csi\\x1b[2Jclear", "lf\\x0aforged", "c1 \\x9b31m",
                              "c1 \\u009dx", "rtl\\u202etxt.exe"})
        EXPECT_NE(listed.output.find(shown), std::string::npos) << shown << "\n" << listed.output;

    const Outcome got = run({"get", "-r", "Macintosh HD:Odd", "backup"});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_FALSE(holds_raw_control(got.output)) << got.output;
    const std::string text = log();
    EXPECT_FALSE(holds_raw_control(text)) << text;
    EXPECT_EQ(cfy::testing::names_in(pc / "Odd").size(), names.size());
    for (const std::string& n : cfy::testing::names_in(pc / "Odd")) EXPECT_FALSE(holds_raw_control(n)) << n;
}

// A listing that never ends fails the get with its reason, well inside the run's limit.
TEST_P(HostileMacintosh, AnEndlessCatalogueEndsTheGetWithAnError) {
    start("endless-catalogue");
    const Outcome o = run({"get", "-r", "Macintosh HD", "backup"}, 90'000);
    EXPECT_EQ(o.status, 119) << o.output;
    EXPECT_NE(o.output.find("passed 65535 entries"), std::string::npos) << o.output;
}

// A folder that contains itself is entered once, then refused by name.
TEST_P(HostileMacintosh, AFolderThatContainsItselfIsNotEnteredAgain) {
    start("self-folder");
    const Outcome o = run({"get", "-r", "Macintosh HD:Tree", "backup"});
    EXPECT_EQ(o.status, 114) << o.output;
    EXPECT_NE(o.output.find("Macintosh HD:Tree:Itself: the Macintosh gives it as a folder it is already in"),
              std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("Macintosh HD:Tree:Sub:Itself: the Macintosh gives it as a folder it is already in"),
              std::string::npos)
        << o.output;
    EXPECT_EQ(test::read_file(pc / "Tree" / "Sub" / "B.TXT"), "from the Macintosh\r");
    EXPECT_FALSE(fsys::exists(pc / "Tree" / "Itself"));
}

// Folders deeper than get -r goes are refused by name; everything above them arrives.
TEST_P(HostileMacintosh, FoldersDeeperThanTheLimitAreNotEntered) {
    fsys::path deep = mac / "Deep";
    for (int i = 1; i <= 33; ++i) deep /= "d" + std::to_string(i);
    fsys::create_directories(deep);
    test::write_file(mac / "Deep" / "top.txt", "top\r");
    start();
    const Outcome o = run({"get", "-r", "Macintosh HD:Deep", "backup"});
    EXPECT_EQ(o.status, 114) << o.output;
    std::string label = "Macintosh HD:Deep";
    for (int i = 1; i <= 32; ++i) label += ":d" + std::to_string(i);
    EXPECT_NE(o.output.find(label + ": more than 32 folders deep: not entered"), std::string::npos) << o.output;
    EXPECT_EQ(test::read_file(pc / "Deep" / "top.txt"), "top\r");
}

// A MacBinary header is text from outside too: a name in it with a terminal escape is
// neither sent to become a name on the Macintosh nor printed raw.
TEST_P(HostileMacintosh, AMacBinaryHeaderNameWithEscapesIsNotSent) {
    const std::string name = "evil\x1b]0;owned\x07";
    std::string file(128, '\0');
    file[1] = static_cast<char>(name.size());
    file.replace(2, name.size(), name);
    file.replace(65, 8, "TEXTttxt");
    file[86] = 5;  // the data fork's length, big-endian
    file += std::string("hello") + std::string(123, '\0');
    test::write_file(root.path() / "evil.bin", file);
    start();
    const Outcome o = run({"put", "--from", "MacBinary", (root.path() / "evil.bin").string(), "Macintosh HD"});
    EXPECT_EQ(o.status, 111) << o.output;
    EXPECT_NE(o.output.find("the Macintosh name evil\\x1b]0;owned\\x07 holds control"), std::string::npos) << o.output;
    EXPECT_FALSE(holds_raw_control(o.output)) << o.output;
    EXPECT_EQ(cfy::testing::names_in(mac), (std::vector<std::string>{"Tree"}));
}

INSTANTIATE_TEST_SUITE_P(Peers, HostileMacintosh, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "literal" : "ours"; });

// --password-file takes the first line of a regular file, never waits for it and never
// reads past a small bound, and says when others can read it.
class PasswordFile : public ::testing::Test {
protected:
    Outcome run(const std::string& file) {
        WatchedProcess p({CFYWIN_BIN, "ls", "--port", "COM1", "--password-file", file}, dir.path() / "out");
        const int status = p.wait(k_usage_ms);
        return {status, p.output()};
    }
    test::TempCurrentDir dir;
    test::EnvVar port{"CFY_COM1", "/nonexistent/port"};  // a password that will do gets no further
};

TEST_F(PasswordFile, OnlyARegularFileIsReadAndOnlyItsFirstLine) {
    const fsys::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fsys::path endless = dir.path() / "endless";
    test::write_file(endless, std::string(1 << 20, 'x'));
    struct Case {
        std::string file;
        std::string said;
    };
    for (const Case& c : {Case{"/dev/zero", "/dev/zero is not a regular file"},
                          Case{fifo.string(), fifo.string() + " is not a regular file"},
                          Case{endless.string(), "is longer than 256 bytes"}}) {
        const Outcome o = run(c.file);
        EXPECT_EQ(o.status, 2) << c.file << ": " << o.output;
        EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
    }
}

TEST_F(PasswordFile, OneThatOthersCanReadIsWarnedOfWithItsMode) {
    const fsys::path file = dir.path() / "shared";
    test::write_file(file, "secret\n");
    ::chmod(file.c_str(), 0644);
    const Outcome o = run(file.string());
    EXPECT_NE(o.output.find("warning: " + file.string() + " can be read by others (mode 0644)"), std::string::npos)
        << o.output;
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(run(file.string()).output.find("warning"), std::string::npos);
}

}  // namespace
}  // namespace cfy::app
