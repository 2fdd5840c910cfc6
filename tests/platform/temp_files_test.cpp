/*
 * Checks which leftover temporary files get removed and which must survive. A file is stale when
 * its name fits the program's own pattern and nobody holds its lock; one helper makes such a file
 * through a killed child process, another keeps a lock to play a running program. The sweep is
 * reached in three ways: by configuring the drives from the environment, by creating a file in a
 * folder, and by calling temp_remove_stale_below. The last tests cover a failing system call
 * during creation and the name pattern itself.
 */
#include "platform/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"

namespace cfy::platform {
namespace {

namespace fsys = std::filesystem;
using cfy::testing::DosFixture;
using cfy::testing::names_in;
using cfy::testing::read_text;
using cfy::testing::TempDir;
using cfy::testing::write_file;

// A temporary file as a program killed while writing it leaves it (kill -9): its writer
// took the lock and died, which gives the lock back.
std::string left_by_killed_program(const fsys::path& dir) {
    // The child picks the file name in its own memory, so a pipe has to bring it back to the
    // parent.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // SIGKILL runs no destructors or exit handlers, so the file stays on disk while the kernel
        // closes the descriptor and drops the lock.
        TempFile t;
        const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (temp_create(folder, 0600, t) == 0) {
            (void)!::write(pipe_fds[1], t.name.data(), t.name.size());
            (void)!::write(t.fd, "half a file", 11);
        }
        ::close(pipe_fds[1]);
        ::raise(SIGKILL);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end by now; otherwise the read would block forever if
    // the child died without sending a name.
    char name[256] = {};
    const ssize_t n = ::read(pipe_fds[0], name, sizeof name - 1);
    ::close(pipe_fds[0]);
    // Waiting for the child guarantees that it is dead and its lock released before the caller
    // looks for stale files.
    int status = 0;
    ::waitpid(child, &status, 0);
    // An empty result means that no file was made; callers assert on it.
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

// A temporary file that a running program is writing: it holds the lock.
class HeldTempFile {
public:
    // A flock belongs to the open file description, so a second open of the same file conflicts
    // even within this process. That lets the test itself stand in for another program.
    explicit HeldTempFile(const fsys::path& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        ::flock(m_fd, LOCK_EX);
    }
    // Closing gives the lock back but leaves the file on disk.
    ~HeldTempFile() { ::close(m_fd); }
    // A copy would close the same descriptor twice.
    HeldTempFile(const HeldTempFile&) = delete;
    HeldTempFile& operator=(const HeldTempFile&) = delete;

private:
    int m_fd;
};

class StaleTempFiles : public DosFixture {
protected:
    TempDir base;
    // Built from base, so it must be declared after it. This is just a path; the tests that use it
    // create the folder.
    fsys::path c = base.path() / "c";
};

TEST_F(StaleTempFiles, AStartOnTheDriveRemovesWhatKilledProgramsLeftAndNothingElse) {
    fsys::create_directories(c / "LETTERS" / "OLD");
    fsys::create_directories(c / ".hidden");
    const std::string in_root = left_by_killed_program(c);
    // Two levels down, so the sweep has to descend into subfolders.
    const std::string in_folder = left_by_killed_program(c / "LETTERS" / "OLD");
    ASSERT_FALSE(in_root.empty());
    ASSERT_FALSE(in_folder.empty());
    // The name fits the pattern, so the lock alone protects this file; the object must outlive the
    // sweep.
    const HeldTempFile running(c / "LETTERS" / ".cfy-99999-1.tmp");
    // Nobody locks these near misses, so their names alone must save them: no numbers, an extra
    // suffix, a missing second number, an unrelated dot file.
    for (const char* name : {".cfy-notes.tmp", ".cfy-12-3.tmp.keep", ".cfy-12-.tmp", ".profile"})
        write_file(c / name, "mine");
    write_file(c / "LETTERS" / "MEMO.TXT", "a letter");

    cfy::test::EnvVar drives("CFY_DRIVES", ("C=" + c.string()).c_str());
    EXPECT_TRUE(dos_configure_from_environment().empty());

    EXPECT_EQ(names_in(c), (std::vector<std::string>{".cfy-12-.tmp", ".cfy-12-3.tmp.keep", ".cfy-notes.tmp", ".hidden",
                                                     ".profile", "LETTERS"}));
    EXPECT_EQ(names_in(c / "LETTERS"), (std::vector<std::string>{".cfy-99999-1.tmp", "MEMO.TXT", "OLD"}))
        << "a file a running program holds stays";
    EXPECT_TRUE(names_in(c / "LETTERS" / "OLD").empty());
}

TEST_F(StaleTempFiles, AFileBeingWrittenSurvivesAnotherProgramsStart) {
    fsys::create_directories(c);
    dos_set_drives({{3, c.string(), DriveKind::fixed}});
    const DosHandle h = dos_create("C:\\NEW.TXT", 0);
    ASSERT_EQ(h.error, k_dos_ok);
    const std::uint8_t data[] = {'w', 'h', 'o', 'l', 'e'};
    ASSERT_EQ(dos_write(h.handle, data, sizeof data).count, sizeof data);
    // The sweep runs while h is still open; the contents must be complete after the close, with no
    // temporary file beside them.
    temp_remove_stale_below(c.string());
    ASSERT_EQ(dos_close(h.handle), k_dos_ok);
    EXPECT_EQ(read_text(c / "NEW.TXT"), "whole");
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"NEW.TXT"}));
}

TEST_F(StaleTempFiles, CreatingAFileCleansItsFolder) {
    fsys::create_directories(c / "DEEP");
    dos_set_drives({{3, c.string(), DriveKind::fixed}});
    // Made after the drives are set, so its removal can come only from dos_create.
    const std::string stale = left_by_killed_program(c / "DEEP");
    ASSERT_FALSE(stale.empty());
    const DosHandle h = dos_create("C:\\DEEP\\NEW.TXT", 0);
    ASSERT_EQ(h.error, k_dos_ok);
    EXPECT_FALSE(fsys::exists(c / "DEEP" / stale));
    EXPECT_EQ(dos_close(h.handle), k_dos_ok);
}

// The look that tells a new file is still ours can fail; the file made is then not kept
// and not left behind either.
TEST_F(StaleTempFiles, AFailedLookAtANewFileLeavesNothingBehind) {
    TempDir dir;
    const int folder = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    auto real = real_dos_syscalls();
    int looks = 0;
    // The first call fails with EIO and later ones reach the real function, so temp_create can
    // still succeed with another file. The lambda refers to locals and is valid only while this
    // test runs.
    sys().fstatat = [&](int d, const std::string& name, struct stat& out, int flags) {
        if (++looks == 1) {
            errno = EIO;
            return -1;
        }
        return real.fstatat(d, name, out, flags);
    };
    TempFile made;
    ASSERT_EQ(temp_create(folder, 0600, made), 0);
    // One name in the folder proves that the file whose check failed was deleted.
    EXPECT_EQ(cfy::testing::names_in(dir.path()), std::vector<std::string>{made.name});
    ::close(made.fd);
    ::close(folder);
}

TEST(TempFileNames, OnlyTheProgramsOwnPattern) {
    for (const char* name : {".cfy-1-2.tmp", ".cfy-4242-17.tmp"}) EXPECT_TRUE(is_temp_name(name)) << name;
    // Each name breaks one rule: first number missing, second missing, text after the extension,
    // no leading dot, a third number, a letter for a digit, another extension.
    for (const char* name : {".cfy--2.tmp", ".cfy-1-.tmp", ".cfy-1-2.tmpx", "cfy-1-2.tmp", ".cfy-1-2-3.tmp",
                             ".cfy-a-2.tmp", ".cfy-1-2.part"})
        EXPECT_FALSE(is_temp_name(name)) << name;
}

}  // namespace
}  // namespace cfy::platform
