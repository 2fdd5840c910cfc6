// The command line against the real peer, `cfyremote answer`, over linesim: `cfywin ls`,
// `get` and `put` run as a user runs them, judged by their exit status, their output, the
// files on both sides and the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "core/settings.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/mac_files.h"
#include "tests/support/texts.h"
#include "tests/support/watched_process.h"

namespace cfy::app {
namespace {

namespace fsys = std::filesystem;
using test::apple_double;
using test::apple_double_entry;
using test::k_finder_info_id;
using test::k_resource_fork_id;
using test::seeded_bytes;
using test::WatchedProcess;

constexpr const char* k_password = "ferry1";
// The limits are generous, since they only decide when a hung run counts as failed. The short look
// interval is for polling a folder while a file grows in it.
constexpr int k_run_ms = 120000;
constexpr int k_output_ms = 60000;
constexpr int k_look_ms = 5;

// Every file under a folder by its path there, without the AppleDouble files.
std::map<std::string, std::string> tree_of(const fsys::path& root) {
    // Comparing two of these maps compares names, places and contents in one step. Folders appear
    // only through the files in them, so an empty folder does not count as a difference.
    std::map<std::string, std::string> files;
    for (const auto& e : fsys::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().filename().string().rfind("._", 0) == 0) continue;
        files[fsys::relative(e.path(), root).string()] = test::read_file(e.path());
    }
    return files;
}

// The recursive walk does not yield the root itself, so the root is checked separately first.
void expect_no_partial_files_under(const fsys::path& root) {
    test::expect_no_partial_files(root);
    for (const auto& e : fsys::recursive_directory_iterator(root))
        if (e.is_directory()) test::expect_no_partial_files(e.path());
}

struct Outcome {
    // Stays at -1 when the program did not end by an ordinary exit, so it cannot be taken for a
    // real exit status.
    int status = -1;
    std::string output;
};

// Sets up two Macintosh volumes, the PC's current folder, a simulated line and the peer for a test
// to run cfywin against. The order of the members matters: the paths are built from the two
// temporary folders above them, and the peer, declared last, is destroyed before the line it is
// attached to. The tests name the PC folder as backup, which is the same place as pc because the
// program inherits the test's current folder.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        for (const fsys::path& dir : {mac / "Tree" / "Sub" / "Deep", mac2, line_dir}) fsys::create_directories(dir);
        test::write_file(mac / "note.txt", "A note from the Macintosh\r");
        test::write_file(mac / "Tree" / "top.txt", "top of the tree\r");
        // The seeds make the contents repeatable and different from file to file, so a mix-up of
        // two files fails the comparison of trees.
        test::write_file(mac / "Tree" / "top.bin", seeded_bytes(70000, 1));
        test::write_file(mac / "Tree" / "Sub" / "middle.bin", seeded_bytes(20000, 2));
        test::write_file(mac / "Tree" / "Sub" / "Deep" / "deep.bin", seeded_bytes(5000, 3));
        test::write_file(mac / "Tree" / "Sub" / "Deep" / "empty", "");
        test::write_file(root.path() / "password", std::string(k_password) + "\n");
        test::write_file(root.path() / "wrong", "guess\n");
        for (const char* secret : {"password", "wrong"})
            fsys::permissions(root.path() / secret, fsys::perms::owner_read | fsys::perms::owner_write);
    }

    // literal and `more` as for test::AnswerPeer.
    void start(int baud = 0, bool literal = false, const std::vector<std::string>& more = {}) {
        // An earlier peer goes before its line is replaced, so that it is not left running on a
        // line that no longer exists. Calling start() again therefore gives a fresh connection
        // with the same folders.
        peer.reset();
        line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{.baud = baud});
        ASSERT_TRUE(line->ready());
        peer = std::make_unique<test::AnswerPeer>(
            line->end_b(), std::vector<std::string>{"Macintosh HD=" + mac.string(), "Archive=" + mac2.string()},
            k_password, 1280, 4096, root.path() / "peer.log", literal, more);
        ASSERT_TRUE(peer->ready());
    }

    // Starts cfywin without waiting, for tests that act while it runs. The working port and the
    // password file come after the test's own arguments.
    std::unique_ptr<WatchedProcess> launch(std::vector<std::string> args, const char* password_file = "password") {
        std::vector<std::string> argv{CFYWIN_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--port", line->end_a(), "--password-file", (root.path() / password_file).string()});
        return std::make_unique<WatchedProcess>(argv, root.path() / "cfywin.log");
    }

    // With standard error on a pseudo-terminal (standard output to a file): the exit
    // status and what arrived on the terminal.
    Outcome run_on_terminal(std::vector<std::string> args) {
        std::vector<std::string> words{CFYWIN_BIN};
        words.insert(words.end(), args.begin(), args.end());
        words.insert(words.end(), {"--port", line->end_a(), "--password-file", (root.path() / "password").string()});
        // The pointers refer into the strings of words, which must not change or go out of scope
        // before the exec; execv needs the null pointer at the end.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string out = (root.path() / "stdout").string();
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed: errno " << errno;
            return {};
        }
        const pid_t pid = ::fork();
        // The strings and the argument array were built before the fork, so the child only opens,
        // redirects and starts the program. It leaves with _exit, so the test's own exit handlers
        // and buffered output do not run a second time; 127 marks a start that failed.
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null < 0 || file < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(file, STDOUT_FILENO) < 0 ||
                ::dup2(slave, STDERR_FILENO) < 0)
                ::_exit(127);
            ::close(master);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(slave);
        Outcome outcome;
        // The terminal's end reads as an error once the program and its children closed it.
        for (;;) {
            // The limit applies to each wait for output and not to the whole run, so a program
            // that keeps writing may take longer than that in total.
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, k_run_ms) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            outcome.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(master);
        if (pid > 0) {
            int status = 0;
            // Waiting also collects the child, and a child ended by a signal leaves the status at
            // -1.
            if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
        }
        return outcome;
    }

    // Runs cfywin to its end with its output going to a file, so it sees no terminal;
    // run_on_terminal is the counterpart for what is shown on one.
    Outcome run(std::vector<std::string> args, const char* password_file = "password") {
        auto process = launch(std::move(args), password_file);
        const int status = process->wait(k_run_ms);
        return {status, process->output()};
    }

    [[nodiscard]] std::string log() const { return test::read_file(cwd.path() / "CFYWIN.LOG"); }

    cfy::testing::TempDir root;
    test::TempCurrentDir cwd;
    fsys::path mac = root.path() / "mac";
    fsys::path mac2 = root.path() / "mac2";
    fsys::path line_dir = root.path() / "line";
    fsys::path pc = cwd.path() / "backup";
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::AnswerPeer> peer;
};

TEST_F(CommandLine, LsPrintsVolumesAndEntries) {
    start();
    const Outcome volumes = run({"ls"});
    EXPECT_EQ(volumes.status, 0) << volumes.output;
    EXPECT_NE(volumes.output.find("volume"), std::string::npos);
    EXPECT_NE(volumes.output.find("Macintosh HD\n"), std::string::npos);
    EXPECT_NE(volumes.output.find("Archive\n"), std::string::npos);

    // The volume is typed in small letters to show that its case does not matter. The text file is
    // 16 bytes long, 15 characters and a carriage return, and has a type and creator, while the
    // binary file shows question marks for both.
    const Outcome folder = run({"ls", "macintosh hd:Tree"});
    EXPECT_EQ(folder.status, 0) << folder.output;
    EXPECT_NE(folder.output.find("file        70000 ???? ???? top.bin\n"), std::string::npos) << folder.output;
    EXPECT_NE(folder.output.find("file           16 TEXT ttxt top.txt\n"), std::string::npos) << folder.output;
    EXPECT_NE(folder.output.find("folder          0    -    - Sub\n"), std::string::npos) << folder.output;
    EXPECT_NE(log().find("Connected to Remote computer"), std::string::npos);
}

TEST_F(CommandLine, GetRecursiveRecreatesTheTreeAndSkipsWhatIsThere) {
    start();
    // A folder arrives under its own name inside the target, and a single file directly in it, so
    // one call covers both placements.
    const Outcome first = run({"get", "-r", "Macintosh HD:Tree", "Macintosh HD:note.txt", "backup"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(tree_of(pc / "Tree"), tree_of(mac / "Tree"));
    EXPECT_EQ(test::read_file(pc / "note.txt"), test::read_file(mac / "note.txt"));
    EXPECT_NE(first.output.find("Macintosh HD:Tree:Sub:Deep:deep.bin -> backup/Tree/Sub/Deep/deep.bin  5000 bytes"),
              std::string::npos)
        << first.output;
    const std::string session = log();
    EXPECT_NE(session.find("From: deep.bin - Binary"), std::string::npos);
    EXPECT_NE(session.find("Disconnected"), std::string::npos);
    EXPECT_NE(session.find("Log File Closed"), std::string::npos);

    const Outcome again = run({"get", "-r", "Macintosh HD:Tree", "backup"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("skipped Macintosh HD:Tree:Sub:middle.bin"), std::string::npos) << again.output;
    // The arrow stands in the line of a file that was transferred. Its absence shows that nothing
    // crossed the line again, not just that middle.bin was skipped.
    EXPECT_EQ(again.output.find("->"), std::string::npos) << again.output;
    EXPECT_EQ(tree_of(pc / "Tree"), tree_of(mac / "Tree"));

    // --force fetches everything again; a file of another size is not taken as there.
    test::write_file(pc / "Tree" / "top.txt", "an older top");
    // The changed file has 12 bytes against the Macintosh's 16, and middle.bin is unchanged. Both
    // must be fetched, which shows that --force does not look at what is there.
    const Outcome forced = run({"get", "-r", "--force", "--overwrite", "Macintosh HD:Tree", "backup"});
    EXPECT_EQ(forced.status, 0) << forced.output;
    EXPECT_NE(forced.output.find("Tree:Sub:middle.bin -> "), std::string::npos) << forced.output;
    EXPECT_EQ(tree_of(pc / "Tree"), tree_of(mac / "Tree"));
}

TEST_F(CommandLine, BackupStoppedByCtrlCContinuesWhenRunAgain) {
    // At 115200 baud and ten bits a byte, about 11,500 bytes cross in a second, so this file takes
    // some 17 seconds. The interrupt sent once its fetch is seen falls well within it.
    test::write_file(mac / "Tree" / "Sub" / "Deep" / "huge.bin", seeded_bytes(200000, 4));
    start(115200);
    auto process = launch({"get", "-r", "Macintosh HD:Tree", "backup"});
    ASSERT_TRUE(peer->process().wait_for("fetch huge.bin", k_output_ms)) << process->output();
    process->signal(SIGINT);
    EXPECT_EQ(process->wait(k_run_ms), 105) << process->output();
    // The peer must hear the good-bye: the interrupted program ends the session in an orderly way
    // instead of just falling silent.
    EXPECT_TRUE(peer->process().wait_for("the PC said good-bye", k_output_ms)) << peer->process().output();
    expect_no_partial_files_under(pc);
    expect_no_partial_files_under(mac);
    EXPECT_FALSE(fsys::exists(pc / "Tree" / "Sub" / "Deep" / "huge.bin"));

    // The second run uses a fresh line without the slow pace. It must skip a file finished before
    // the interrupt and fetch the one that was cut off, with no leftovers to confuse it.
    start();
    const Outcome again = run({"get", "-r", "Macintosh HD:Tree", "backup"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("skipped Macintosh HD:Tree:Sub:middle.bin"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("huge.bin -> "), std::string::npos) << again.output;
    EXPECT_EQ(tree_of(pc / "Tree"), tree_of(mac / "Tree"));
}

// The PC's adapter is pulled out in the middle of a file and plugged back: the command
// ends with the port's error and its reason, the log has them, and the next command on the
// port that came back under the same name works.
TEST_F(CommandLine, AnUnpluggedPortEndsTheCommandWithItsErrorAndComesBack) {
    test::write_file(mac / "Tree" / "Sub" / "Deep" / "huge.bin", seeded_bytes(200000, 6));
    start(115200);
    auto process = launch({"get", "Macintosh HD:Tree:Sub:Deep:huge.bin", "backup"});
    // The port is pulled only after the peer reports the fetch, so the failure falls in a transfer
    // and not in the connecting.
    ASSERT_TRUE(peer->process().wait_for("fetch huge.bin", k_output_ms)) << process->output();
    line->command("replug a 300");
    EXPECT_NE(process->wait(k_run_ms), 0);
    const std::string output = process->output();
    // Takes the output from the last message on, because the reason for the failure must be the
    // program's final word and not something said along the way.
    const std::string last = output.substr(output.rfind("cfywin: "));
    EXPECT_EQ(last.rfind("cfywin: the port failed: com1 (" + line->end_a() + "): Input/output error", 0), 0u) << output;
    EXPECT_NE(last.find("the port hung up"), std::string::npos) << output;
    EXPECT_NE(log().find("com1 (" + line->end_a() + "): Input/output error"), std::string::npos) << log();
    expect_no_partial_files_under(pc);

    // The port is back under its name: the next command starts the link again.
    const Outcome again = run({"get", "Macintosh HD:note.txt", "backup"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(test::read_file(pc / "note.txt"), "A note from the Macintosh\r");
}

// Bytes written so far of the file being received into a folder: anything but note.txt.
std::uintmax_t partial_bytes(const fsys::path& dir) {
    // With an error code the iterator treats a folder that does not exist yet as empty, so the sum
    // is 0 and not an exception. That matters because the polling starts before the folder may be
    // there.
    std::error_code error;
    std::uintmax_t n = 0;
    for (const auto& e : fsys::directory_iterator(dir, error))
        if (e.path().filename() != "note.txt") n += e.file_size(error);
    return n;
}

// In the test's own process, so that once the line is cut its time-outs pass at once.
class CommandLineDeadLine : public test::ProgramTest {};

TEST_F(CommandLineDeadLine, EndsWith120AndLeavesNoPartialFile) {
    cfy::testing::TempDir root;
    const fsys::path mac = root.path() / "mac";
    fsys::create_directories(mac);
    test::write_file(mac / "note.txt", "A note\r");
    test::write_file(mac / "huge.bin", seeded_bytes(200000, 5));
    test::write_file(root.path() / "password", std::string(k_password) + "\n");
    test::SimulatedLine line(root.path(), test::LineNoise{.baud = 115200});
    ASSERT_TRUE(line.ready());
    test::AnswerPeer peer(line.end_b(), {"Macintosh HD=" + mac.string()}, k_password, 1280, 4096,
                          root.path() / "peer.log");
    ASSERT_TRUE(peer.ready());
    // Stands ready from here but is engaged only after the line has been cut; shortening waits
    // earlier could end a transfer that was still alive.
    test::SilenceWarp warp;
    // The line goes dead in the middle of the file's data, while the PC waits for a block:
    // once the first bytes of its partial file are written.
    std::thread cutter([&] {
        // The cutting needs its own thread because cli_main below holds the test's thread until
        // the command ends. If the fetch is never seen, the line is frozen all the same, so the
        // command still comes to an end.
        if (peer.process().wait_for("fetch huge.bin", k_output_ms)) {
            // Looks at most 12,000 times, 60,000 ms at 5 ms a look, and stops as soon as something
            // has been written. The finished note.txt is left out of the count, or it would end
            // the wait too early.
            for (int i = 0; i < k_output_ms / k_look_ms && partial_bytes("backup") == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(k_look_ms));
        }
        // The line is frozen first and the waits shortened second; the other way round, a time-out
        // could strike while data was still arriving.
        line.freeze();
        warp.engage(true);
    });
    std::vector<std::string> args{"cfywin",
                                  "get",
                                  "Macintosh HD:note.txt",
                                  "Macintosh HD:huge.bin",
                                  "backup",
                                  "--port",
                                  line.end_a(),
                                  "--password-file",
                                  (root.path() / "password").string(),
                                  "--quiet"};
    // The pointers refer to the strings in args, which must stay unchanged until cli_main returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int status = cli_main(static_cast<int>(argv.size()), argv.data());
    // The thread uses the line, the peer and the warp by reference, so it must be finished before
    // these go out of scope.
    cutter.join();
    EXPECT_EQ(status, 120);
    // The file completed before the cut is kept; the failure costs only the file that was under
    // way.
    EXPECT_EQ(test::read_file("backup/note.txt"), "A note\r");
    EXPECT_FALSE(fsys::exists("backup/huge.bin"));
    test::expect_no_partial_files("backup");
}

// A get on a line that has not yet proved clean takes each block at its first copy: on a
// clean line every block of the file crosses once. A fault after the first block puts
// what was so taken in doubt: the file is refused, fetched again with its blocks
// confirmed, and arrives whole; the earlier copy never shows.
// A case's test name: its own, after "literal_" for the literal peer.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    // The test framework needs a different name for each case of a suite, so the prefix keeps a
    // literal case apart from the ordinary one of the same name.
    return (info.param.literal ? "literal_" : "") + std::string(info.param.name);
}

// One case of the trust tests, shared by the single file and the folder. The literal flag comes
// last with a default, so the tables need to give only the name and the fault.
struct TrustCase {
    const char* name;
    bool fault_after_first_block;
    bool literal = false;
};
// The test framework finds this by its argument's type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TrustCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

class CommandLineTrust : public CommandLine, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(CommandLineTrust, AGetOnAFreshLineCrossesOnceUnlessAFaultPutsItsBlocksInDoubt) {
    const TrustCase& c = GetParam();
    // Must match the size of top.bin as written in SetUp, because the limit on the bytes crossing
    // the line is reckoned from it.
    constexpr std::size_t k_file_bytes = 70000;
    // The peer stops for 1.5 seconds before the second data block, which gives the test time to
    // ask for a burst that then hits that block and not the first.
    const std::vector<std::string> pause{"--pause-at", "second-data", "--pause-ms", "1500"};
    // At a real line's pace the burst falls inside the block that follows the pause.
    if (c.fault_after_first_block) start(115200, c.literal, pause);
    else start(0, c.literal);
    auto process = launch({"get", "Macintosh HD:Tree:top.bin", "backup"});
    if (c.fault_after_first_block) {
        // The burst is ordered only once the peer says it is pausing. Ordered earlier, it could
        // spoil the first block, and no block taken on trust would yet exist to be put in doubt.
        ASSERT_TRUE(peer->process().wait_for("pausing at second-data", k_output_ms)) << process->output();
        line->command("burst 100 b-to-a mid-block");
    }
    EXPECT_EQ(process->wait(k_run_ms), 0) << process->output();
    EXPECT_EQ(test::read_file(pc / "top.bin"), test::read_file(mac / "Tree" / "top.bin"));
    expect_no_partial_files_under(pc);
    const std::string peer_log = peer->process().output();
    // With the fault there must be exactly one more fetch and one reported error. More would mean
    // that the confirmed second attempt had failed as well.
    EXPECT_EQ(test::count_of(peer_log, "fetch top.bin"), c.fault_after_first_block ? 2 : 1) << peer_log;
    EXPECT_EQ(test::count_of(peer_log, "the PC reported an error"), c.fault_after_first_block ? 1 : 0) << peer_log;
    test::LineDirection to_mac;
    test::LineDirection to_pc;
    // Stopping the line yields the byte counts for both directions, so it comes after the program
    // has ended and the peer's output has been read.
    ASSERT_TRUE(line->stop(to_mac, to_pc));
    if (!c.fault_after_first_block) {
        // Escapes and the session around the file take far less than one block more.
        EXPECT_LT(to_pc.bytes_in, k_file_bytes + 4096) << "blocks of a clean line crossed twice";
    }
}

// The name function's result becomes the end of the test's name, for example
// FreshLine/CommandLineTrust, the test, then clean or literal_clean. These names can be used to
// run a single case.
INSTANTIATE_TEST_SUITE_P(FreshLine, CommandLineTrust,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<TrustCase>{
                             {"clean", false},
                             {"fault_after_first_block", true},
                         })),
                         case_name<TrustCase>);

// The files of a folder fetched by get -r judge one another: the first ones' blocks are
// taken on trust, kept while the later ones judge them, and on a clean line every block of
// the folder crosses once. A fault in the second file puts the first in doubt (the file
// being fetched is refused and fetched again at once): the first is fetched again too,
// confirmed, and says so; every file arrives whole.
class FolderOfFiles : public CommandLine {
protected:
    // With one block to a file, the second data block of the session belongs to the second file.
    // The pause and burst used on blocks in the single-file test therefore work on whole files
    // here.
    static constexpr int k_files = 24;
    static constexpr std::size_t k_file_bytes = 3000;  // one block each
    // F00 to F23 in the Macintosh folder Many: text, one block each.
    void make_folder() {
        const std::string words = "the ferry crosses at dawn with letters and invoices ";
        fsys::create_directories(mac / "Many");
        // The file's number is part of its repeated line, so the files differ from one another
        // although all are cut to 3,000 bytes; one delivered in place of another is noticed.
        for (int i = 0; i < k_files; ++i) {
            std::string text;
            while (text.size() < k_file_bytes) text += words + std::to_string(i) + "\r";
            text.resize(k_file_bytes);
            test::write_file(mac / "Many" / file_name(i), text);
        }
    }
    // Two digits keep the order by name equal to the order by number, F02 before F10. The tests
    // rely on F00 being fetched first and F01 second.
    static std::string file_name(int i) {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", i);
        return name;
    }
};

class CommandLineFolderTrust : public FolderOfFiles, public ::testing::WithParamInterface<TrustCase> {};

// The burst strikes F01 while F00 is held on trust. F01 is refused and fetched again at once, F00
// is fetched again because of the doubt, and the files after them cross once.
TEST_P(CommandLineFolderTrust, AFolderOnAFreshLineCrossesOnceAndAFaultFetchesWhatItPutInDoubtAgain) {
    const TrustCase& c = GetParam();
    make_folder();
    const std::vector<std::string> pause{"--pause-at", "second-data", "--pause-ms", "1500"};
    if (c.fault_after_first_block) start(115200, c.literal, pause);
    else start(0, c.literal);
    auto process = launch({"get", "-r", "Macintosh HD:Many", "backup"});
    if (c.fault_after_first_block) {
        ASSERT_TRUE(peer->process().wait_for("pausing at second-data", k_output_ms)) << process->output();
        line->command("burst 100 b-to-a mid-block");
    }
    EXPECT_EQ(process->wait(k_run_ms), 0) << process->output();
    EXPECT_EQ(tree_of(pc / "Many"), tree_of(mac / "Many"));
    expect_no_partial_files_under(pc);
    const std::string output = process->output();
    const std::string peer_log = peer->process().output();
    // Appears once although two files are fetched twice: the words are for the file that had
    // already arrived, F00, and not for F01, which was refused while it was coming.
    EXPECT_EQ(test::count_of(output, "fetched again, the line could not vouch for it"),
              c.fault_after_first_block ? 1 : 0)
        << output;
    EXPECT_EQ(test::count_of(peer_log, "fetch F00"), c.fault_after_first_block ? 2 : 1) << peer_log;
    EXPECT_EQ(test::count_of(peer_log, "fetch F01"), c.fault_after_first_block ? 2 : 1) << peer_log;
    // The last file stands for those after the fault: by then the doubt is settled and a single
    // fetch is enough.
    EXPECT_EQ(test::count_of(peer_log, "fetch F23"), 1) << peer_log;
    test::LineDirection to_mac;
    test::LineDirection to_pc;
    ASSERT_TRUE(line->stop(to_mac, to_pc));
    // The limit is 24 times 3,064 plus 4,096, or 77,632 bytes, for 72,000 bytes of text. The 64
    // bytes for each file leave room for its framing and replies.
    if (!c.fault_after_first_block) {
        // Framing, the replies of each file and the listings take far less than a block more.
        EXPECT_LT(to_pc.bytes_in, k_files * (k_file_bytes + 64) + 4096) << "blocks of a clean line crossed twice";
    }
}

// What was to judge a held file does not come: the later files are there already and
// skipped, or the user stops the fetch. The held file is fetched again, confirmed, in the
// first case, and in the second removed with a word (it is fetched by the next run).
struct HeldCase {
    const char* name;
    bool stop;  // else the later files are there already
    bool literal = false;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << (c.literal ? "literal_" : "") << c.name; }

class CommandLineHeldFile : public FolderOfFiles, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(CommandLineHeldFile, NothingJudgesItSoItIsFetchedAgainOrRemoved) {
    const HeldCase& c = GetParam();
    make_folder();
    const bool stop = c.stop;
    fsys::create_directories(pc / "Many");
    // Starts at 1, so F00 alone is missing. The copies have the same size as the originals and are
    // therefore skipped, which leaves F00 as the only file to cross.
    for (int i = 1; i < k_files; ++i) fsys::copy_file(mac / "Many" / file_name(i), pc / "Many" / file_name(i));
    // The same call on a fresh line that skips every file but the first; or one that is
    // stopped while the second file comes.
    if (stop) {
        // The stopped case needs the later files to be fetched, so the copies just made are taken
        // away again.
        fsys::remove_all(pc / "Many");
        // The longer pause, 3 seconds, lets the interrupt arrive while F00 is held and the second
        // file is still awaited.
        start(115200, c.literal, {"--pause-at", "second-data", "--pause-ms", "3000"});
    } else {
        start(0, c.literal);
    }
    auto process = launch({"get", "-r", "Macintosh HD:Many", "backup"});
    if (stop) {
        ASSERT_TRUE(peer->process().wait_for("pausing at second-data", k_output_ms)) << process->output();
        process->signal(SIGINT);
        EXPECT_EQ(process->wait(k_run_ms), 105) << process->output();
        EXPECT_NE(process->output().find("F00 removed: the line could not vouch for it"), std::string::npos)
            << process->output();
        // A file that could not be confirmed must not stay behind, or the next run would find it
        // at its full size and skip it.
        EXPECT_FALSE(fsys::exists(pc / "Many" / "F00"));
    } else {
        EXPECT_EQ(process->wait(k_run_ms), 0) << process->output();
        EXPECT_EQ(tree_of(pc / "Many"), tree_of(mac / "Many"));
        EXPECT_EQ(test::count_of(process->output(), "fetched again, the line could not vouch for it"), 1)
            << process->output();
        // The first fetch took the file on trust and the second confirmed it, since no later file
        // came to do so.
        EXPECT_EQ(test::count_of(peer->process().output(), "fetch F00"), 2) << peer->process().output();
    }
    expect_no_partial_files_under(pc);
}

INSTANTIATE_TEST_SUITE_P(FreshLine, CommandLineFolderTrust,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<TrustCase>{
                             {"clean", false},
                             {"fault_in_the_second_file", true},
                         })),
                         case_name<TrustCase>);

// These cases set the stop flag, so the first is the run whose later files are skipped and the
// second is the one that is interrupted.
INSTANTIATE_TEST_SUITE_P(FreshLine, CommandLineHeldFile,
                         ::testing::ValuesIn(test::with_literal_peer(std::vector<HeldCase>{
                             {"later_files_skipped", false},
                             {"stopped", true},
                         })),
                         case_name<HeldCase>);

TEST_F(CommandLine, PutNamesFilesAndNeverOverwritesUnlessTold) {
    start();
    test::write_file(cwd.path() / "REPORT.TXT", "Report\r\n");
    test::write_file(cwd.path() / "DATA.BIN", seeded_bytes(9000, 6));
    const Outcome first = run({"put", "REPORT.TXT", "DATA.BIN", "Archive"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(test::read_file(mac2 / "REPORT.TXT"), "Report\r\n");
    EXPECT_EQ(test::read_file(mac2 / "DATA.BIN"), test::read_file(cwd.path() / "DATA.BIN"));

    test::write_file(cwd.path() / "REPORT.TXT", "Second report\r\n");
    // A taken name is not an error: the status stays 0, the old file keeps its contents and the
    // new one is stored under the name with a digit added, REPORT.TXT1.
    const Outcome again = run({"put", "REPORT.TXT", "Archive"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("REPORT.TXT is taken"), std::string::npos) << again.output;
    EXPECT_EQ(test::read_file(mac2 / "REPORT.TXT"), "Report\r\n");
    EXPECT_EQ(test::read_file(mac2 / "REPORT.TXT1"), "Second report\r\n");

    // Only the file itself is replaced; the check reads REPORT.TXT to see that the new text went
    // there and not to yet another numbered name.
    const Outcome replaced = run({"put", "--overwrite", "REPORT.TXT", "Archive"});
    EXPECT_EQ(replaced.status, 0) << replaced.output;
    EXPECT_EQ(test::read_file(mac2 / "REPORT.TXT"), "Second report\r\n");

    // A translation names the file by the target's short name and the remote translates.
    const Outcome translated = run({"put", "--from", "text", "--to", "RTF", "REPORT.TXT", "Archive"});
    EXPECT_EQ(translated.status, 0) << translated.output;
    // The name REPORT.TXT is taken at this point, but the translated file has a name of its own,
    // with the format in brackets. Its first characters show that it was really translated and not
    // just renamed.
    EXPECT_EQ(test::read_file(mac2 / "REPORT.TXT (RTF)").rfind("{\\rtf1", 0), 0u);
}

// Goes from one volume to the PC as MacBinary and back to the other volume, so the originals
// remain for comparison. On the Macintosh side the resource fork and Finder information lie in a
// file beside the data, with ._ before its name.
TEST_F(CommandLine, ResourceForksSurviveABackupAndARestore) {
    const std::string resource = seeded_bytes(3000, 7);
    fsys::create_directories(mac / "Forks");
    test::write_file(mac / "Forks" / "Letter to Bob", "Dear Bob\r");
    test::write_file(mac / "Forks" / "._Letter to Bob", apple_double("TEXTMACA", resource));
    // A file may consist of a resource fork alone. Its empty data fork must not lead to its being
    // skipped or losing the fork.
    test::write_file(mac / "Forks" / "Icon", "");
    test::write_file(mac / "Forks" / "._Icon", apple_double("rsrcRSED", seeded_bytes(700, 8)));
    start();
    const Outcome backup = run({"get", "-r", "--to", "MacBinary", "Macintosh HD:Forks", "backup"});
    ASSERT_EQ(backup.status, 0) << backup.output;
    const Outcome restore = run({"put", "--from", "MacBinary", (pc / "Forks" / "Letter to Bob").string(),
                                 (pc / "Forks" / "Icon").string(), "Archive"});
    ASSERT_EQ(restore.status, 0) << restore.output;
    for (const char* name : {"Letter to Bob", "Icon"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::read_file(mac2 / name), test::read_file(mac / "Forks" / name));
        const std::string before = test::read_file(mac / "Forks" / (std::string("._") + name));
        const std::string after = test::read_file(mac2 / (std::string("._") + name));
        // The forks are compared as entries taken out of the files, since the two files may differ
        // elsewhere without anything being lost.
        EXPECT_EQ(apple_double_entry(after, k_resource_fork_id), apple_double_entry(before, k_resource_fork_id));
        const auto info = apple_double_entry(after, k_finder_info_id);
        ASSERT_TRUE(info);
        // The first eight bytes are the type and the creator, four each, such as TEXT and MACA.
        // The rest of the Finder information is not compared.
        EXPECT_EQ(info->substr(0, 8), apple_double_entry(before, k_finder_info_id)->substr(0, 8));
    }
}

// The progress line is the status screen's figures, rewritten in place, on a terminal only.
TEST_F(CommandLine, ProgressLineOnlyWhenStandardErrorIsATerminal) {
    test::write_file(mac / "progress.bin", seeded_bytes(30000, 9));
    start();
    const Outcome shown = run_on_terminal({"get", "Macintosh HD:progress.bin", "backup"});
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(test::read_file(pc / "progress.bin"), test::read_file(mac / "progress.bin"));
    // Each figure line begins at a carriage return and clears the rest of its row; the
    // last one before the row is cleared is the whole file.
    std::vector<std::string> lines;
    // Cuts the output at its carriage returns. A figure line, a return and a bare clearing
    // sequence give two pieces: the figures, with the three clearing bytes cut off, and an empty
    // one that is dropped. After the last return the search finds nothing, the rest of the text is
    // taken and the loop ends.
    for (std::size_t at = shown.output.find('\r'); at != std::string::npos;) {
        const std::size_t next = shown.output.find('\r', at + 1);
        std::string piece = shown.output.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (piece.size() >= 3 && piece.compare(piece.size() - 3, 3, "\x1b[K") == 0) piece.resize(piece.size() - 3);
        if (!piece.empty() && !piece.starts_with("connecting on ")) lines.push_back(piece);
        at = next;
    }
    ASSERT_FALSE(lines.empty()) << shown.output;
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        EXPECT_NE(l.find("% "), std::string::npos);
        EXPECT_NE(l.find(" of 30,000 bytes  "), std::string::npos);
        EXPECT_NE(l.find(" bytes/s"), std::string::npos);
    }
    // The last figures must be the complete file, so a fast transfer cannot finish with its
    // display still showing some earlier percentage.
    EXPECT_EQ(lines.back().rfind("100%  30,000 of 30,000 bytes  ", 0), 0u) << lines.back();
    // The result line goes to standard output, which is a file here, so it stays free of the
    // progress figures even while those are shown.
    EXPECT_NE(test::read_file(root.path() / "stdout").find("progress.bin -> backup/progress.bin  30000 bytes"),
              std::string::npos);

    // The file is already there from the first half, so without --force it would be skipped and
    // the absence of progress figures would prove nothing.
    const Outcome piped = run({"get", "--force", "--overwrite", "Macintosh HD:progress.bin", "backup"});
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_NE(piped.output.find("progress.bin -> backup/progress.bin  30000 bytes"), std::string::npos) << piped.output;
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
    EXPECT_EQ(piped.output.find("bytes/s"), std::string::npos) << piped.output;
}

// One command with the exit status it must give and a part of the message that must come with it.
// The password file is chosen for each case so that a refused logon fits in the same table.
struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    const char* password_file;
    int status;
    const char* says;
};

TEST_F(CommandLine, ExitStatusesSayWhatWentWrong) {
    start();
    // In this table 2 stands for arguments that cannot be used, 111 for a path that cannot be
    // fetched as asked, 113 for a refused password and 114 for a volume that does not exist. All
    // cases share one line and one peer, so each also shows that the failure before it left them
    // usable.
    const StatusCase cases[] = {
        {"refused password", {"ls"}, "wrong", 113, "Logon Rejected"},
        {"unknown format",
         {"get", "--to", "Hieroglyphs", "Macintosh HD:note.txt", "backup"},
         "password",
         2,
         "unknown format Hieroglyphs"},
        {"pair not offered",
         {"get", "--from", "Text", "--to", "MacBinary", "Macintosh HD:note.txt", "backup"},
         "password",
         2,
         "Text can become: Text,"},
        {"speed no port offers", {"ls", "--speed", "14400"}, "password", 2, "14400 is not one of 300, 1200,"},
        {"speed without a value", {"ls", "--speed="}, "password", 2, "--speed needs a value: 300, 1200,"},
        {"empty port", {"ls", "--port", ""}, "password", 2, "--port needs a value: COM1 to COM4"},
        {"empty port joined", {"ls", "--port="}, "password", 2, "--port needs a value: COM1 to COM4"},
        {"unknown option", {"put", "--recursive", "a", "Archive"}, "password", 2, "unknown option --recursive"},
        {"not a Macintosh path", {"ls", "Macintosh HD::Tree"}, "password", 2, "not a Macintosh path"},
        {"folder without -r", {"get", "Macintosh HD:Tree", "backup"}, "password", 111, "is a folder"},
        {"no such file", {"get", "Macintosh HD:gone.txt", "backup"}, "password", 111, "no file or folder"},
        {"no such volume", {"ls", "Floppy:Docs"}, "password", 114, "no volume Floppy"},
    };
    // A valid --port is added after the case's own arguments. The cases with an empty port
    // therefore show that the bad value is refused and not quietly replaced by the later one.
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, c.password_file);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fsys::exists(pc / "note.txt"));

    // Written after the table because the program reads this file from the current folder, and a
    // damaged one would make the earlier commands fail with the wrong message.
    test::write_file(cwd.path() / "CFYWIN.DEF", "not a settings file");
    const Outcome damaged = run({"ls"});
    EXPECT_EQ(damaged.status, 2) << damaged.output;
    EXPECT_NE(damaged.output.find("is not a valid Settings File"), std::string::npos) << damaged.output;

    // Set Defaults' file cut short is as damaged as any other.
    core::settings_defaults();
    // The defaults are set first so that the bytes come from a known state. The file is 137 bytes
    // long as Set Defaults writes it, so 100 bytes is a true beginning that breaks off.
    const std::vector<std::uint8_t> whole = core::settings_file_bytes();
    test::write_file(cwd.path() / "CFYWIN.DEF", std::string(whole.begin(), whole.begin() + 100));
    const Outcome cut = run({"ls"});
    EXPECT_EQ(cut.status, 2) << cut.output;
    EXPECT_NE(cut.output.find("is not a valid Settings File (4)"), std::string::npos) << cut.output;
}

// Runs cfywin with exactly these arguments, in the current folder, without the line.
Outcome run_alone(std::vector<std::string> args, const fsys::path& out) {
    // Unlike launch(), adds neither port nor password file, because the callers test what happens
    // when the port is absent or cannot be used.
    std::vector<std::string> argv{CFYWIN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    WatchedProcess process(argv, out);
    const int status = process.wait(k_run_ms);
    return {status, process.output()};
}

TEST_F(CommandLine, APortMustBeNamedAndOneThatDoesNotOpenSaysWhich) {
    // Removes the variable for the length of the test, as the program inherits the environment and
    // a port set on the test machine would otherwise be taken.
    test::EnvVar com1{"CFY_COM1", nullptr};
    const Outcome none = run_alone({"ls"}, root.path() / "none.out");
    EXPECT_EQ(none.status, 2) << none.output;
    EXPECT_NE(none.output.find("no port: give --port (COM1 to COM4"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("or make CFYWIN.DEF"), std::string::npos) << none.output;

    // The names lie outside COM1 to COM4 on both sides. COM12 shows that the whole name is read
    // and not just its first digit, and the message must repeat the name as it was typed, small
    // letters included.
    for (const char* port : {"COM9", "com0", "COM12"}) {
        const Outcome r = run_alone({"ls", "--port", port}, root.path() / "com.out");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(std::string(port) + " is not a port; give COM1 to COM4"), std::string::npos)
            << r.output;
    }

    // A path is accepted as a port name and fails only when it is opened, hence another status,
    // 124, and the system's own reason after the path.
    const std::string gone = (root.path() / "ttyUSB7").string();
    const Outcome absent = run_alone({"ls", "--port", gone}, root.path() / "absent.out");
    EXPECT_EQ(absent.status, 124) << absent.output;
    EXPECT_NE(absent.output.find(gone + ": No such file or directory"), std::string::npos) << absent.output;
}

TEST_F(CommandLine, ConnectingIsShownOnATerminalAndSaidOnceElsewhere) {
    start();
    const Outcome shown = run_on_terminal({"ls"});
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("\rconnecting on " + line->end_a() + ", try 1 of "), std::string::npos) << shown.output;
    const Outcome piped = run({"ls"});
    ASSERT_EQ(piped.status, 0) << piped.output;
    const std::string once = "cfywin: connecting on " + line->end_a() + ", up to ";
    const std::size_t at = piped.output.find(once);
    EXPECT_NE(at, std::string::npos) << piped.output;
    // Searches again from just after the first find, so the line must occur exactly once; where
    // output is not a terminal, the tries must not add a line each.
    EXPECT_EQ(piped.output.find(once, at + 1), std::string::npos) << piped.output;
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
}

TEST_F(CommandLine, SpeedsAboveWhatTheScreenOffersRunTheCommand) {
    start();
    // The Set Communications screen with the Normal driver ends at 19200. The command line takes
    // these two as well, and the listing shows that the session really ran.
    for (const char* speed : {"57600", "115200"}) {
        SCOPED_TRACE(speed);
        const Outcome r = run({"ls", "--speed", speed});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Macintosh HD"), std::string::npos) << r.output;
    }
}

TEST_F(CommandLine, HelpListsTheCommandsAndDescribesEach) {
    // No line has been started and no port is given, so this also shows that help needs neither.
    WatchedProcess list({CFYWIN_BIN, "--help"}, root.path() / "help.log");
    EXPECT_EQ(list.wait(k_run_ms), 0);
    for (const char* usage :
         {"cfywin ls [MACPATH]", "cfywin get [-r]", "cfywin put [--from FORMAT]", "cfywin mount MOUNTPOINT"})
        EXPECT_NE(list.output().find(usage), std::string::npos) << list.output();

    for (const char* command : {"ls", "get", "put", "mount"}) {
        SCOPED_TRACE(command);
        WatchedProcess process({CFYWIN_BIN, command, "--help"}, root.path() / "help.log");
        EXPECT_EQ(process.wait(k_run_ms), 0);
        const std::string text = process.output();
        // The usage must be the very first text, and it must name the command asked about, so that
        // the help of one command is not shown for another.
        EXPECT_EQ(text.rfind(std::string("usage: cfywin ") + command, 0), 0u) << text;
        EXPECT_NE(text.find("--password-file FILE"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace cfy::app
