// `cfywin mount` against the real peer, `cfyremote answer` and `cfyremote answer
// --literal`, over linesim: the folder it mounts is used as any program of this machine
// uses one (listing, reading, extended attributes, cp -r, writing, the refused
// operations), and the mount is ended by an unmount or a signal, in the middle of a fetch
// too, and outlives a line that was cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/mac_files.h"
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
// Upper bound for each wait here, not a fixed pause. Polling loops divide it by k_look_ms, so they
// look 60000 / 10 = 6000 times before they give up.
constexpr int k_run_ms = 60000;
constexpr int k_look_ms = 10;
// 2001-02-03 04:05:06 UTC.
constexpr std::time_t k_old_date = 981173106;

// Every file under a folder by its path there, without the AppleDouble files.
std::map<std::string, std::string> tree_of(const fsys::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fsys::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        // The data of two trees can then be compared whatever Finder information lies beside them;
        // the attributes have a test of their own.
        if (name.rfind("._", 0) == 0) continue;
        // A folder is entered with a trailing slash and no content, so an empty folder "Deep/" and
        // an empty file "Deep" do not compare equal, and empty folders are not lost from the
        // comparison.
        files[fsys::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
            e.is_regular_file() ? test::read_file(e.path()) : "";
    }
    return files;
}

// Gives nullopt for any failure and leaves errno as getxattr set it, for the caller to tell the
// reasons apart. An attribute that is there but empty comes back as "", not nullopt. The buffer is
// larger than the 65536 bytes Linux allows for a value, so no second call with a bigger one is
// needed.
std::optional<std::string> attribute(const fsys::path& file, const char* name) {
    std::string value(70000, '\0');
    const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// The file's bytes through read(2), or the errno of the first failure.
struct ReadResult {
    std::string bytes;
    // Stays 0 when the end of the file was reached. After a failed read, bytes still holds what
    // came before it, so a caller must look at both fields to know that the content is whole.
    int error = 0;
};
ReadResult read_through(const fsys::path& file) {
    ReadResult r;
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return {"", errno};
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // errno is taken before close(2), which could overwrite it. A return of 0 is the end of
        // the file and leaves error at 0; both cases leave the loop on the next line.
        if (n < 0) r.error = errno;
        if (n <= 0) break;
        r.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return r;
}

// Asks the kernel's table instead of the folder itself, since a stat there would go to the
// mounting process and could wait on the line. The spaces on both sides keep "/x/point" from
// matching "/x/point2". The table writes a space inside a path as \040, so the path given must
// have none.
bool mounted(const fsys::path& where) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line))
        if (line.find(" " + where.string() + " ") != std::string::npos) return true;
    return false;
}

bool fuse_usable() { return ::access("/dev/fuse", R_OK | W_OK) == 0; }

// A program of this machine by its place on PATH; empty when it is not there.
std::string tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        // With no further colon, find gives npos and min turns it into the length, so the last
        // folder is taken too. For "/usr/bin:/bin" the ends are 8 and 13; start then becomes 14,
        // past the length of 13, and the loop stops.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fsys::path candidate = fsys::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// One temporary folder holds both sides: mac, mac2 and mac3 are the peer's volumes, and point and
// cache belong to cfywin. start() builds the line and the peer on its end b, and mount() then runs
// cfywin on end a. The parameter chooses the peer, true being the literal one. Tests compare what
// is seen under hd with the files in mac directly.
class Mount : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
#if !CFY_HAVE_FUSE
        GTEST_SKIP() << "cfywin was built without libfuse3: no mount support to test";
#endif
        if (!fuse_usable()) GTEST_SKIP() << "/dev/fuse is missing or not usable here: nothing can be mounted";
        if (tool("fusermount3").empty()) GTEST_SKIP() << "fusermount3 (Debian's fuse3) is missing: no unmount";
        for (const fsys::path& dir : {mac / "Tree" / "Sub" / "Deep", mac2, mac3, line_dir, point, cache})
            fsys::create_directories(dir);
        test::write_file(mac / "note.txt", "A note from the Macintosh\r");
        test::write_file(mac / "Tree" / "top.txt", "top of the tree\r");
        // More than the 65536 bytes read_through asks for at a time, so reading it takes at least
        // two calls. The seeds differ so that one file's content cannot pass for another's.
        test::write_file(mac / "Tree" / "top.bin", seeded_bytes(70000, 1));
        test::write_file(mac / "Tree" / "Sub" / "middle.bin", seeded_bytes(20000, 2));
        test::write_file(mac / "Tree" / "Sub" / "Deep" / "deep.bin", seeded_bytes(5000, 3));
        test::write_file(mac / "Tree" / "Sub" / "Deep" / "empty", "");
        test::write_file(root.path() / "password", std::string(k_password) + "\n");
        test::write_file(root.path() / "wrong", "guess\n");
    }

    // Does something only when a test stopped early and left the folder mounted. The unmount is
    // lazy, because a descriptor left open by the failed test would make a plain one fail. It has
    // to happen here, before the members, and with them the folder under the mount, are destroyed.
    void TearDown() override {
        if (mount_process && mounted(point)) {
            WatchedProcess unmount({tool("fusermount3"), "-u", "-z", point.string()}, root.path() / "fusermount.log");
            (void)unmount.wait(k_run_ms);
        }
    }

    void start(int baud = 0) {
        // May be called again while a mount is running, which then finds a new line and a new
        // peer. The peer goes first because it is using the line's end b. Both are reset
        // explicitly, since assigning a new object would build it before the old one was
        // destroyed.
        peer.reset();
        line.reset();  // first: a new line may get the same pseudo-terminals
        line = std::make_unique<test::SimulatedLine>(line_dir, test::LineNoise{.baud = baud});
        ASSERT_TRUE(line->ready());
        // Two volumes are named "Archive" on purpose, to make the mount give one of them another
        // name.
        peer = std::make_unique<test::AnswerPeer>(
            line->end_b(),
            std::vector<std::string>{"Macintosh HD=" + mac.string(), "Archive=" + mac2.string(),
                                     "Archive=" + mac3.string()},
            k_password, 1280, 4096, root.path() / "peer.log", GetParam());
        ASSERT_TRUE(peer->ready());
    }

    // Reads the port from the present line, so start() must have been called. The password file is
    // named relative to root; "wrong" holds a password the peer does not accept.
    std::vector<std::string> command(const char* password_file = "password") {
        return {CFYWIN_BIN,
                "mount",
                point.string(),
                "--port",
                line->end_a(),
                "--password-file",
                (root.path() / password_file).string()};
    }

    // Mounts and waits until the folder is there.
    void mount() {
        // The child takes its environment when it is started, so the variable needs to be set only
        // in this scope. It puts the mount's copies under cache, where cached_files() looks, and
        // keeps them out of the user's own cache.
        test::ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
        mount_process = std::make_unique<WatchedProcess>(command(), root.path() / "cfywin.log");
        // Stops early if the process ends by itself, so that a failed log-on is reported at once
        // with its output and not after the full minute.
        for (int i = 0; i < k_run_ms / k_look_ms && !mounted(point) && !mount_process->ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(k_look_ms));
        ASSERT_TRUE(mounted(point)) << mount_process->output();
    }

    void up(int baud = 0) {
        // A fatal assertion returns only from the function it stands in. The wrapper passes it on,
        // so that mount() is not tried on a line that never came up; tests wrap their call to up()
        // for the same reason.
        ASSERT_NO_FATAL_FAILURE(start(baud));
        ASSERT_NO_FATAL_FAILURE(mount());
    }

    // fusermount3 -u, then the mount's exit status.
    int unmount(bool lazy = false) {
        std::vector<std::string> argv{tool("fusermount3"), "-u", point.string()};
        // Position 2 lies between "-u" and the folder, giving "-u -z point". Without -z the kernel
        // refuses while a file in the folder is open.
        if (lazy) argv.insert(argv.begin() + 2, "-z");
        WatchedProcess unmounter(argv, root.path() / "fusermount.log");
        EXPECT_EQ(unmounter.wait(k_run_ms), 0) << unmounter.output();
        // fusermount3 can return before cfywin has finished with the line and its cache, so the
        // result is cfywin's own exit status, waited for here. After this the process is gone and
        // the cache can be checked without polling.
        return mount_process->wait(k_run_ms);
    }

    int run(const std::vector<std::string>& argv) {
        WatchedProcess p(argv, root.path() / "tool.log");
        const int status = p.wait(k_run_ms);
        // Kept for the assertion messages of the callers; the next run replaces it.
        last_output = p.output();
        return status;
    }

    // What the mount's cache holds, anywhere under XDG_CACHE_HOME.
    std::vector<std::string> cached_files() const {
        std::vector<std::string> files;
        // Throws if cache does not exist, which is why SetUp creates it. Folders are not counted:
        // only a file would be a copy left behind.
        for (const auto& e : fsys::recursive_directory_iterator(cache))
            if (e.is_regular_file()) files.push_back(e.path().string());
        return files;
    }

    // The kernel hands the last close of a file on after close(2) has returned.
    bool eventually_no_copies() const {
        // Returns at the first look that finds the cache empty, so the full minute is spent only
        // on a failure. Use this while the mount is still running; once it has ended, a single
        // look at cached_files() is enough.
        for (int i = 0; i < k_run_ms / k_look_ms; ++i) {
            if (cached_files().empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(k_look_ms));
        }
        return false;
    }

    // Call it after unmount() has returned. The peer is a separate process and may write its last
    // line a little later, so that is waited for; the cache and the mount table belong to a
    // process that has already ended and are looked at once.
    void expect_line_released() {
        EXPECT_TRUE(peer->process().wait_for("the PC said good-bye", k_run_ms)) << peer->process().output();
        EXPECT_TRUE(cached_files().empty());
        EXPECT_FALSE(mounted(point));
    }

    std::size_t fetches_of(const std::string& name) {
        const std::string log = peer->process().output();
        std::size_t n = 0;
        // The newline ends the name, so a fetch of "top.bin2" would not count as one of "top.bin".
        // Only the log of the present peer is searched, and a name is counted wherever its folder
        // is.
        for (std::size_t at = log.find("fetch " + name + "\n"); at != std::string::npos;
             at = log.find("fetch " + name + "\n", at + 1))
            ++n;
        return n;
    }

    // Declared first because the paths below are built from it in order. Members are destroyed in
    // reverse, so the mount process goes first, then the peer, then the line, and the folder they
    // all work in last.
    cfy::testing::TempDir root;
    fsys::path mac = root.path() / "mac";
    fsys::path mac2 = root.path() / "mac2";
    fsys::path mac3 = root.path() / "mac3";
    fsys::path line_dir = root.path() / "line";
    fsys::path point = root.path() / "point";
    fsys::path cache = root.path() / "cache";
    fsys::path hd = point / "Macintosh HD";
    std::unique_ptr<test::SimulatedLine> line;
    std::unique_ptr<test::AnswerPeer> peer;
    std::unique_ptr<WatchedProcess> mount_process;
    std::string last_output;
};

TEST_P(Mount, ListsVolumesFoldersAndFilesWithTheirSizes) {
    ASSERT_NO_FATAL_FAILURE(up());
    // Two volumes of one name: the second gets the program's renaming.
    std::vector<std::string> volumes;
    for (const auto& e : fsys::directory_iterator(point)) volumes.push_back(e.path().filename().string());
    // A folder is iterated in no particular order, so the names are sorted before they are
    // compared.
    std::sort(volumes.begin(), volumes.end());
    EXPECT_EQ(volumes, (std::vector<std::string>{"Archive", "Archive1", "Macintosh HD"}));

    std::map<std::string, std::pair<bool, std::uintmax_t>> listed;
    // A folder's size has no portable meaning, so 0 is entered for it. The 16 expected for top.txt
    // are the 15 characters of its text and the carriage return, which the mount passes on
    // unchanged.
    for (const auto& e : fsys::directory_iterator(hd / "Tree"))
        listed[e.path().filename().string()] = {e.is_directory(), e.is_directory() ? 0 : e.file_size()};
    EXPECT_EQ(listed, (std::map<std::string, std::pair<bool, std::uintmax_t>>{
                          {"Sub", {true, 0}}, {"top.bin", {false, 70000}}, {"top.txt", {false, 16}}}));
    EXPECT_FALSE(fsys::exists(hd / "Tree" / "nothing"));

    struct statvfs space {};
    ASSERT_EQ(::statvfs(hd.c_str(), &space), 0) << std::strerror(errno);
    // Only that some space is reported is checked. The cast makes the product 64 bits wide, so
    // that a large disk cannot overflow it.
    EXPECT_GT(static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize, 0u);
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

TEST_P(Mount, ReadsDataForksWholeAndSharesOneFetch) {
    ASSERT_NO_FATAL_FAILURE(up());
    for (const char* name : {"Tree/top.bin", "Tree/Sub/middle.bin", "Tree/Sub/Deep/deep.bin", "Tree/Sub/Deep/empty"}) {
        SCOPED_TRACE(name);
        const ReadResult r = read_through(hd / name);
        EXPECT_EQ(r.error, 0);
        // Hashes are compared so that a failure prints two numbers and not 70000 bytes of data;
        // the size is checked separately to show whether the content was cut short.
        EXPECT_EQ(std::hash<std::string>{}(r.bytes), std::hash<std::string>{}(test::read_file(mac / name)));
        EXPECT_EQ(r.bytes.size(), test::read_file(mac / name).size());
    }
    EXPECT_TRUE(eventually_no_copies()) << "a closed file leaves no copy";

    // Two opens of one file, reading by turns: one fetch, one copy while they are open.
    const int first = ::open((hd / "Tree" / "top.bin").c_str(), O_RDONLY);
    const int second = ::open((hd / "Tree" / "top.bin").c_str(), O_RDONLY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::string a(70000, '\0'), b(70000, '\0');
    // The very end is asked for first: bytes 69900 to 69999 can be given only once the fetch has
    // come that far. The second descriptor then reads the whole file, and its last 100 bytes must
    // be the same.
    EXPECT_EQ(::pread(first, a.data(), 100, 69900), 100);
    EXPECT_EQ(::pread(second, b.data(), b.size(), 0), 70000);
    EXPECT_EQ(a.substr(0, 100), b.substr(69900));
    // Looked at while both descriptors are open, since the copy goes after the last close.
    EXPECT_EQ(cached_files().size(), 1u);
    ::close(first);
    ::close(second);
    EXPECT_EQ(fetches_of("top.bin"), 2u) << "once above, once for the two opens";
    EXPECT_TRUE(eventually_no_copies());
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

TEST_P(Mount, ExtendedAttributesTellTheMacintoshSideOfAFile) {
    const std::string resource = seeded_bytes(3000, 7);
    test::write_file(mac / "Letter", "Dear Bob\r");
    // The length of 10 is given explicitly: four bytes of type, four of creator and the two flag
    // bytes 01 20, which are expected back in that order below.
    test::write_file(mac / "._Letter", apple_double(std::string("TEXTMACA\x01\x20", 10), resource));
    // Set before the mount starts, so that the first listing already carries the old date.
    fsys::last_write_time(mac / "Letter",
                          fsys::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(k_old_date)));
    ASSERT_NO_FATAL_FAILURE(up());
    const fsys::path letter = hd / "Letter";
    EXPECT_EQ(attribute(letter, "user.mac.type"), "TEXT");
    EXPECT_EQ(attribute(letter, "user.mac.creator"), "MACA");
    EXPECT_EQ(attribute(letter, "user.mac.finderflags"), std::string("\x01\x20", 2));
    EXPECT_EQ(attribute(letter, "user.mac.resource"), resource);
    EXPECT_EQ(attribute(hd / "note.txt", "user.mac.type"), "TEXT");
    // A file without a resource fork has the attribute with an empty value, unlike the folder
    // below, which does not have it at all.
    EXPECT_EQ(attribute(hd / "note.txt", "user.mac.resource"), "");
    EXPECT_EQ(attribute(hd / "Tree", "user.mac.type"), std::nullopt) << "a folder has none";
    EXPECT_EQ(errno, ENODATA);
    struct stat st {};
    ASSERT_EQ(::stat(letter.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, k_old_date);
    EXPECT_EQ(st.st_size, 9);

    // Read-only: nothing is set on a file that is not being written here.
    EXPECT_EQ(::setxattr(letter.c_str(), "user.mac.type", "ABCD", 4, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::removexattr(letter.c_str(), "user.mac.creator"), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(attribute(letter, "user.mac.type"), "TEXT");
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

TEST_P(Mount, CopiesATreeOutWithCp) {
    ASSERT_NO_FATAL_FAILURE(up());
    const fsys::path backup = root.path() / "backup";
    // backup does not exist yet, so cp makes it the copy of Tree itself. Had it existed, the copy
    // would be backup/Tree and every path in the comparison would be one level off.
    ASSERT_EQ(run({tool("cp"), "-r", (hd / "Tree").string(), backup.string()}), 0) << last_output;
    EXPECT_EQ(tree_of(backup), tree_of(mac / "Tree"));
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

TEST_P(Mount, StoresFilesWrittenHereWhenTheyAreClosed) {
    ASSERT_NO_FATAL_FAILURE(up());
    // A new file, its codes set before it is closed.
    const std::string report = seeded_bytes(30000, 9);
    const int fd = ::open((hd / "Tree" / "report.dat").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, report.data(), report.size()), static_cast<ssize_t>(report.size()));
    // Has to come between the open for writing and the close: the codes go to the Macintosh with
    // the file, and setting them on a file that is not being written is refused with EPERM.
    EXPECT_EQ(::fsetxattr(fd, "user.mac.type", "RPRT", 4, 0), 0) << std::strerror(errno);
    EXPECT_EQ(::fsetxattr(fd, "user.mac.creator", "CFY!", 4, 0), 0) << std::strerror(errno);
    // The store happens within close(2), whose result tells whether it succeeded. That is why the
    // Macintosh's copy can be read on the next line without waiting.
    EXPECT_EQ(::close(fd), 0) << std::strerror(errno);
    EXPECT_EQ(test::read_file(mac / "Tree" / "report.dat"), report);
    const auto info = apple_double_entry(test::read_file(mac / "Tree" / "._report.dat"), k_finder_info_id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->substr(0, 8), "RPRTCFY!");
    EXPECT_EQ(fsys::file_size(hd / "Tree" / "report.dat"), report.size()) << "the folder was listed again";

    // cp into the mount: a new file, then the same name again, replaced.
    test::write_file(root.path() / "letter.txt", "First letter\n");
    ASSERT_EQ(run({tool("cp"), (root.path() / "letter.txt").string(), hd.string()}), 0) << last_output;
    EXPECT_EQ(test::read_file(mac / "letter.txt"), "First letter\n");
    test::write_file(root.path() / "letter.txt", "Second, longer letter\n");
    ASSERT_EQ(run({tool("cp"), (root.path() / "letter.txt").string(), hd.string()}), 0) << last_output;
    EXPECT_EQ(test::read_file(mac / "letter.txt"), "Second, longer letter\n");
    EXPECT_EQ(test::read_file(hd / "letter.txt"), "Second, longer letter\n");
    // A store that avoided the existing name by adding a number, as the second Archive volume gets
    // one, would leave this file behind.
    EXPECT_FALSE(fsys::exists(mac / "letter1.txt"));
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

struct Refusal {
    const char* name;
    std::function<int(const fsys::path& hd)> operation;  // -1 with errno on failure
};

TEST_P(Mount, RefusesWhatTheMacintoshCannotDoOverTheLine) {
    ASSERT_NO_FATAL_FAILURE(up());
    const std::map<std::string, std::string> before = tree_of(mac);
    // The arguments would be valid on an ordinary disk for most of these, so EPERM is the mount's
    // own answer. Deep holds two files, yet rmdir must give EPERM and not ENOTEMPTY. The last case
    // creates a name beside the volumes, in the root of the mount.
    const std::vector<Refusal> refusals{
        {"unlink", [](const fsys::path& d) { return ::unlink((d / "note.txt").c_str()); }},
        {"rename", [](const fsys::path& d) { return ::rename((d / "note.txt").c_str(), (d / "moved").c_str()); }},
        {"rename a folder", [](const fsys::path& d) { return ::rename((d / "Tree").c_str(), (d / "T2").c_str()); }},
        {"mkdir", [](const fsys::path& d) { return ::mkdir((d / "New").c_str(), 0755); }},
        {"rmdir", [](const fsys::path& d) { return ::rmdir((d / "Tree" / "Sub" / "Deep").c_str()); }},
        {"chmod", [](const fsys::path& d) { return ::chmod((d / "note.txt").c_str(), 0600); }},
        {"truncate", [](const fsys::path& d) { return ::truncate((d / "note.txt").c_str(), 3); }},
        {"link", [](const fsys::path& d) { return ::link((d / "note.txt").c_str(), (d / "hard").c_str()); }},
        {"symlink", [](const fsys::path& d) { return ::symlink("note.txt", (d / "soft").c_str()); }},
        {"a new volume",
         [](const fsys::path& d) { return ::open((d.parent_path() / "Disk").c_str(), O_WRONLY | O_CREAT, 0644); }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Cleared so that the EPERM of the case before cannot pass for the answer of this one.
        errno = 0;
        EXPECT_EQ(r.operation(hd), -1);
        EXPECT_EQ(errno, EPERM) << std::strerror(errno);
    }
    // An open file cut short in place.
    const int fd = ::open((hd / "note.txt").c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::ftruncate(fd, 2), -1);
    EXPECT_EQ(errno, EPERM);
    // Opening for reading and writing is allowed, and as nothing was changed the close has nothing
    // to report. The comparison after it shows that the Macintosh's file was left as it was.
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(tree_of(mac), before);
    EXPECT_EQ(read_through(hd / "note.txt").bytes, "A note from the Macintosh\r");
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

struct StopCase {
    const char* name;
    bool lazy_unmount;  // else SIGINT
};

// A fetch under way is broken off when the folder is unmounted under it (lazily: a
// plain unmount of a folder with an open file is refused by the kernel) or at Ctrl+C:
// no copy stays behind, the Macintosh hears good-bye, the mount ends with 0.
TEST_P(Mount, AnUnmountOrCtrlCDuringAFetchEndsItCleanly) {
    test::write_file(mac / "huge.bin", seeded_bytes(400000, 4));
    for (const StopCase stop : {StopCase{"unmount", true}, StopCase{"Ctrl+C", false}}) {
        SCOPED_TRACE(stop.name);
        ASSERT_NO_FATAL_FAILURE(up(115200));
        // Marks the end of what the peer has said so far, so that the waits below accept only
        // lines written after this point.
        const std::size_t said = peer->process().output().size();
        // The read blocks for as long as the fetch runs, so it needs a thread of its own; a
        // deferred task would not start before get(). The future's destructor waits for the
        // thread, so leaving the test early still does not leave it using hd.
        auto reader = std::async(std::launch::async, [&] { return read_through(hd / "huge.bin"); });
        ASSERT_TRUE(peer->process().wait_for("fetch huge.bin", k_run_ms, said)) << peer->process().output();
        std::vector<std::string> partial;
        // The stop must come after the copy has been started, or the later check for an empty
        // cache would prove nothing.
        for (int i = 0; i < k_run_ms / k_look_ms && partial.empty(); ++i) {
            partial = cached_files();
            std::this_thread::sleep_for(std::chrono::milliseconds(k_look_ms));
        }
        EXPECT_FALSE(partial.empty()) << "the fetch was under way";
        if (stop.lazy_unmount) {
            EXPECT_EQ(unmount(true), 0) << mount_process->output();
        } else {
            mount_process->signal(SIGINT);
            EXPECT_EQ(mount_process->wait(k_run_ms), 0) << mount_process->output();
        }
        const ReadResult r = reader.get();
        // An end of file with error 0 would make a broken-off fetch look like a complete, shorter
        // file. The exact errno is left open, as it may come from the open or from a read.
        EXPECT_NE(r.error, 0) << "the reader was not given a part as the whole";
        EXPECT_TRUE(peer->process().wait_for("the PC said good-bye", k_run_ms, said)) << peer->process().output();
        EXPECT_TRUE(cached_files().empty());
        EXPECT_FALSE(mounted(point));
    }
}

// The line is cut: what needs it fails with EIO, a close whose store fails says so, and
// once a line is there again the next request connects again.
TEST_P(Mount, ALineCutFailsWithEioAndTheNextRequestConnectsAgain) {
    ASSERT_NO_FATAL_FAILURE(up());
    EXPECT_EQ(read_through(hd / "note.txt").bytes, "A note from the Macintosh\r");
    const int fd = ::open((hd / "Tree" / "late.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "late\n", 5), 5);
    // The five bytes were accepted before the cut, because the store waits for the close. The
    // failure can therefore reach the writer only through the result of close(2).
    line->cut();
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read_through(hd / "Tree" / "top.txt").error, EIO);
    EXPECT_FALSE(fsys::exists(mac / "Tree" / "late.txt"));

    // Only start() and not up(): the mount from before is still running and must recover by
    // itself. It got its port once, on its command line, so the new line is made in the same
    // line_dir.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(read_through(hd / "Tree" / "top.txt").bytes, "top of the tree\r");
    EXPECT_EQ(unmount(), 0) << mount_process->output();
    expect_line_released();
}

// A failure to connect ends the command as it ends the other commands, and mounts nothing.
TEST_P(Mount, AFailedLogOnExitsWithTheCommandLineStatus) {
    ASSERT_NO_FATAL_FAILURE(start());
    test::ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
    WatchedProcess ls({CFYWIN_BIN, "ls", "--port", line->end_a(), "--password-file", (root.path() / "wrong").string()},
                      root.path() / "ls.log");
    // The status of ls with the same wrong password serves as the measure, so the mount is held to
    // whatever the other command gives and not to a number written here.
    const int ls_status = ls.wait(k_run_ms);
    EXPECT_GT(ls_status, 100);
    WatchedProcess mounting(command("wrong"), root.path() / "cfywin.log");
    EXPECT_EQ(mounting.wait(k_run_ms), ls_status) << mounting.output();
    EXPECT_FALSE(mounted(point));
    EXPECT_TRUE(cached_files().empty());
}

// Runs every test above twice, with false named "Ours" and true named "Literal" in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Peers, Mount, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Literal" : "Ours"; });

}  // namespace
}  // namespace cfy::app
