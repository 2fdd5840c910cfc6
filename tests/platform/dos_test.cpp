/*
 * Checks DOS-style drive, search and file calls that work on folders of the host. A test maps
 * letters to folders with dos_set_drives, calls with paths such as C:\SUB\X, then looks at the
 * host folder directly to see what really happened. Failures are brought about by replacing single
 * entries of sys(), while the remaining calls stay real. Created files follow one path: create,
 * write, then close, which gives the file its name, or abandon, which drops it. Throughout, names
 * match without regard to case but must not be ambiguous, and no path or link may lead out of the
 * drive's folder.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"

namespace cfy::platform {
namespace {

using cfy::testing::DosFixture;
using cfy::testing::names_in;
using cfy::testing::read_text;
using cfy::testing::TempDir;
using cfy::testing::write_file;

// ---- folders of this machine ----

TEST(HostFolders, MakesWhatIsMissingAndTakesWhatIsThere) {
    TempDir dir;
    std::error_code error;
    EXPECT_TRUE(make_host_folders(dir.path() / "a" / "b" / "c", error)) << error.message();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));
    // A folder that already exists counts as success for the single call as well as for the one
    // that makes a whole chain.
    EXPECT_TRUE(make_host_folder(dir.path() / "a" / "b", error)) << error.message();
    EXPECT_TRUE(make_host_folders(dir.path() / "a" / "b" / "c", error)) << error.message();
    EXPECT_EQ(names_in(dir.path() / "a"), std::vector<std::string>{"b"});
}

TEST(HostFolders, RefuseWithTheCauseWhereAFileIsInTheWay) {
    TempDir dir;
    write_file(dir.path() / "file", "not a folder");
    std::error_code error;
    EXPECT_FALSE(make_host_folder(dir.path() / "file", error));
    // Compared with a condition, not a raw number, so the check holds for system and generic error
    // codes alike.
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(make_host_folders(dir.path() / "file" / "under", error));
    // The cause named is the file in the way, also when it stands in the middle of the path and
    // the folder asked for lies below it.
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(read_text(dir.path() / "file"), "not a folder");
}

// ---- CFY_DRIVES ----

struct DrivesCase {
    const char* text;
    // Expected in order of drive number, A being 1, not in the order of the text: " B = /b ,
    // REMOVABLE ; a=/a ;" gives drive 1 before drive 2.
    std::vector<DriveMapping> drives;
    // Number of refused items. An empty item, as after a final semicolon, is not counted.
    std::size_t problems;
};
// GoogleTest finds this by argument lookup and uses it to print a failing parameter; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const DrivesCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseDrives : public ::testing::TestWithParam<DrivesCase> {};

TEST_P(ParseDrives, GivesTheDrivesAndRefusesBadItems) {
    const DrivesCase& c = GetParam();
    // The second argument is both the folder of the default C: drive and the base of relative
    // paths: "d=pc/../docs/" becomes /home/me/docs.
    const DriveTableParse parsed = parse_drives(c.text, "/home/me");
    EXPECT_EQ(parsed.drives, c.drives);
    EXPECT_EQ(parsed.problems.size(), c.problems);
    for (const std::string& p : parsed.problems) EXPECT_NE(p.find("CFY_DRIVES item"), std::string::npos) << p;
}

// A blank text gives the default C:, but a text whose items are all refused gives no drive at all.
// A bad item costs only itself: "C=/c,floppy;D=/d" keeps D. A letter given twice keeps its first
// folder, and C may not be removable.
INSTANTIATE_TEST_SUITE_P(Table, ParseDrives,
                         ::testing::Values(DrivesCase{"", {{3, "/home/me", DriveKind::fixed}}, 0},
                                           DrivesCase{"  ", {{3, "/home/me", DriveKind::fixed}}, 0},
                                           DrivesCase{"A=/srv/floppy,removable;C=/home/me/pc;N=/mnt/share,network",
                                                      {{1, "/srv/floppy", DriveKind::removable},
                                                       {3, "/home/me/pc", DriveKind::fixed},
                                                       {14, "/mnt/share", DriveKind::network}},
                                                      0},
                                           DrivesCase{"d=pc/../docs/", {{4, "/home/me/docs", DriveKind::fixed}}, 0},
                                           DrivesCase{" B = /b , REMOVABLE ; a=/a ;",
                                                      {{1, "/a", DriveKind::fixed}, {2, "/b", DriveKind::removable}},
                                                      0},
                                           DrivesCase{"C=/c,removable", {}, 1},
                                           DrivesCase{"C=/c,floppy;D=/d", {{4, "/d", DriveKind::fixed}}, 1},
                                           DrivesCase{"CD=/x;1=/x;=/x;C;E=", {}, 5},
                                           DrivesCase{"C=/one;C=/two", {{3, "/one", DriveKind::fixed}}, 1}));

// ---- drive queries ----

class DriveQueries : public DosFixture {};

TEST_F(DriveQueries, AnswerAsDosDidForEachKindOfDrive) {
    dos_set_drives({{1, "/f", DriveKind::removable}, {3, "/c", DriveKind::fixed}, {14, "/n", DriveKind::network}});
    // Each DosValue is {error, value}. The diskette answers 0 and the fixed disk 1 to the
    // removable question, the network drive fails both with error 1, and unmapped letters fail
    // with 15.
    struct Case {
        int drive;
        DosValue removable;
        DosValue map;
    };
    for (const Case& c : {Case{1, {0, 0}, {0, 0}}, Case{3, {0, 1}, {0, 0}}, Case{14, {1, 0}, {1, 0}},
                          Case{2, {15, 0}, {15, 0}}, Case{26, {15, 0}, {15, 0}}}) {
        EXPECT_EQ(dos_ioctl_removable(c.drive).error, c.removable.error) << c.drive;
        EXPECT_EQ(dos_ioctl_removable(c.drive).value, c.removable.value) << c.drive;
        EXPECT_EQ(dos_ioctl_logical_drive_map(c.drive).error, c.map.error) << c.drive;
        EXPECT_EQ(dos_ioctl_logical_drive_map(c.drive).value, c.map.value) << c.drive;
    }
}

TEST_F(DriveQueries, OneFolderMappedToBothDiskettesIsAddressedByTheFirstLetter) {
    dos_set_drives({{1, "/f", DriveKind::removable}, {2, "/f", DriveKind::removable}});
    // Both letters answer 1, the number of A. A diskette with a folder to itself answers 0, as in
    // the test before.
    EXPECT_EQ(dos_ioctl_logical_drive_map(1).value, 1);
    EXPECT_EQ(dos_ioctl_logical_drive_map(2).value, 1);
}

TEST_F(DriveQueries, EquipmentWordCountsTheDiskettes) {
    struct Case {
        std::vector<DriveMapping> drives;
        // In the BIOS equipment word bit 0 says that there are diskette drives and bits 6 and 7
        // hold their number less one: 0x0001 is one drive, 0x0041 two. B: alone counts as two, and
        // a fixed A: counts as none.
        std::uint16_t word;
    };
    for (const Case& c :
         {Case{{{3, "/c", DriveKind::fixed}}, 0x0000}, Case{{{1, "/a", DriveKind::removable}}, 0x0001},
          Case{{{1, "/a", DriveKind::removable}, {2, "/b", DriveKind::removable}}, 0x0041},
          Case{{{2, "/b", DriveKind::removable}}, 0x0041}, Case{{{1, "/a", DriveKind::fixed}}, 0x0000}}) {
        dos_set_drives(c.drives);
        EXPECT_EQ(bios_equipment_word(), c.word);
    }
}

TEST_F(DriveQueries, CurrentDriveIsTheFirstFixedOne) {
    struct Case {
        std::vector<DriveMapping> drives;
        // Counted from A as 0, while the drive table counts from A as 1, so D:, drive 4, is
        // expected as 3. With no fixed drive a network drive goes before a diskette, and an empty
        // table gives 2, the number of C:.
        int current;
    };
    for (const Case& c :
         {Case{{{1, "/a", DriveKind::removable}, {4, "/d", DriveKind::fixed}, {5, "/e", DriveKind::fixed}}, 3},
          Case{{{1, "/a", DriveKind::removable}, {14, "/n", DriveKind::network}}, 13},
          Case{{{2, "/b", DriveKind::removable}}, 1}, Case{{}, 2}}) {
        dos_set_drives(c.drives);
        EXPECT_EQ(dos_current_drive(), c.current);
    }
}

TEST_F(DriveQueries, CurrentFolderIsTheRootOfMappedDrives) {
    dos_set_drives({{3, "/c", DriveKind::fixed}});
    EXPECT_EQ(dos_current_folder(3).error, 0);
    EXPECT_EQ(dos_current_folder(3).path, "");
    // Drive 0 stands for the current drive, here C:.
    EXPECT_EQ(dos_current_folder(0).error, 0);
    EXPECT_EQ(dos_current_folder(4).error, k_dos_invalid_drive);
}

TEST_F(DriveQueries, UnsetEnvironmentMapsCToTheCurrentDirectory) {
    ::unsetenv("CFY_DRIVES");
    EXPECT_TRUE(dos_configure_from_environment().empty());
    ASSERT_EQ(dos_drives().size(), 1u);
    EXPECT_EQ(dos_drives()[0].drive, 3);
    // The stored path is normalized, so the expected one must be too.
    EXPECT_EQ(dos_drives()[0].host_path, std::filesystem::current_path().lexically_normal().string());
}

TEST_F(DriveQueries, ItemsWhoseFolderCannotBeUsedAreShownAndLeftOut) {
    TempDir base;
    const std::string here = (base.path() / "here").string();
    const std::string missing = (base.path() / "missing").string();
    const std::string file = (base.path() / "notes.txt").string();
    std::filesystem::create_directories(here);
    write_file(file, "not a folder");
    // One usable item and three that fail in different ways: D's folder is missing, E is a file, F
    // has no path. The complaint about F is expected first although it stands last in the text.
    cfy::test::EnvVar drives("CFY_DRIVES", ("C=" + here + ";D=" + missing + ";E=" + file + ";F").c_str());
    EXPECT_EQ(dos_configure_from_environment(),
              (std::vector<std::string>{"CFY_DRIVES item 4 \"F\": expected LETTER=PATH",
                                        "D=" + missing + " does not exist", "E=" + file + " is not a folder"}));
    ASSERT_EQ(dos_drives().size(), 1u);
    EXPECT_EQ(dos_drives()[0].drive, 3);
    // The same problems stay available after the call that returned them.
    EXPECT_EQ(dos_drive_problems().size(), 3u);
}

// ---- free space ----

struct SpaceCase {
    // Unit of the block counts. 0 makes the code fall back to bsize.
    unsigned long frsize;
    unsigned long bsize;
    unsigned long long blocks;
    unsigned long long bavail;
    // In the order sectors per cluster, free clusters, bytes per sector, total clusters.
    DosFreeSpace expected;
};
void PrintTo(const SpaceCase& c, std::ostream* os) {
    *os << c.blocks << " blocks of " << (c.frsize ? c.frsize : c.bsize);
}

class FreeSpace : public DosFixture, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpace, FitsSixteenBitFieldsAsALargeDiskDid) {
    const SpaceCase& c = GetParam();
    dos_set_drives({{3, "/c", DriveKind::fixed}});
    // Answers for a disk of the size in the case and checks that the question is about the host
    // folder, not the DOS path.
    sys().statvfs = [&](const std::string& path, struct statvfs& out) {
        EXPECT_EQ(path, "/c");
        out = {};
        out.f_frsize = c.frsize;
        out.f_bsize = c.bsize;
        out.f_blocks = c.blocks;
        out.f_bavail = c.bavail;
        out.f_bfree = c.bavail + 1000;  // room kept for the system does not count
        return 0;
    };
    const DosFreeSpace f = dos_free_space(3);
    EXPECT_EQ(f.sectors_per_cluster, c.expected.sectors_per_cluster);
    EXPECT_EQ(f.available_clusters, c.expected.available_clusters);
    EXPECT_EQ(f.bytes_per_sector, c.expected.bytes_per_sector);
    EXPECT_EQ(f.total_clusters, c.expected.total_clusters);
    // The limit is 64 x 65,535 x 512 = 2,147,450,880, just below 2 GiB, so the product still fits
    // a signed 32-bit number. Widening the first factor keeps a wrong answer from overflowing the
    // check itself.
    const std::uint64_t bytes = std::uint64_t{f.sectors_per_cluster} * f.available_clusters * f.bytes_per_sector;
    EXPECT_LE(bytes, 2'147'450'880u);
}

// Sectors per cluster double until the total fits 16 bits. 25,600 blocks of 4096 are 204,800
// sectors; at 1 and 2 per cluster that is too many, at 4 it is 51,200. At 64 the doubling stops
// and the counts are cut to 65,535. Partial clusters are dropped: 100 blocks are 409,600 bytes,
// 12.5 clusters of 32 KiB, reported as 12.
INSTANTIATE_TEST_SUITE_P(Table, FreeSpace,
                         ::testing::Values(
                             // 4 MB disk, half free: one sector per cluster.
                             SpaceCase{4096, 4096, 1000, 500, {1, 4000, 512, 8000}},
                             // 100 MiB disk: four sectors per cluster keep the total within 16 bits.
                             SpaceCase{4096, 4096, 25600, 12800, {4, 25600, 512, 51200}},
                             // 4 TB disk: the largest cluster, both counts clamped: 2 GB less one cluster.
                             SpaceCase{4096, 4096, 1'000'000'000, 500'000'000, {64, 65535, 512, 65535}},
                             // 4 TB disk nearly full: what is left, in whole 32 KiB clusters.
                             SpaceCase{4096, 4096, 1'000'000'000, 100, {64, 12, 512, 65535}},
                             // No fragment size: the block size counts.
                             SpaceCase{0, 1024, 1000, 10, {1, 20, 512, 2000}}));

TEST_F(DriveQueries, FreeSpaceFailsForUnmappedAndSilentDrives) {
    dos_set_drives({{3, "/c", DriveKind::fixed}});
    // 0xFFFF in this field is the sign of failure; an unmapped letter and a disk that gives no
    // answer look the same to the caller.
    EXPECT_EQ(dos_free_space(4).sectors_per_cluster, 0xFFFF);
    sys().statvfs = [](const std::string&, struct statvfs&) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(dos_free_space(3).sectors_per_cluster, 0xFFFF);
}

// ---- names ----

TEST(DosNames, RefusesWhatCouldLeaveTheFolderHideAFileOrMatchSeveral) {
    // Besides separators and wildcards, this refuses endings in a dot or blank, control characters
    // also when encoded as UTF-8, characters that are invisible or turn the text round, and bytes
    // that are not valid UTF-8. The name with a zero byte needs its explicit length, or the string
    // would end after "a". The limit is 255 bytes: 256 fails here, 255 passes below.
    for (const std::string& bad : std::vector<std::string>{"",
                                                           ".",
                                                           "..",
                                                           ".profile",
                                                           "a/b",
                                                           "a\\b",
                                                           "C:x",
                                                           "x:",
                                                           std::string("a\0b", 3),
                                                           "tab\t",
                                                           "del\x7f",
                                                           "nl\n",
                                                           std::string(256, 'x'),
                                                           "*.*",
                                                           "A*",
                                                           "What?",
                                                           "x.",
                                                           "x ",
                                                           "x. ",
                                                           " ",
                                                           "esc\x1b[2J",
                                                           "c1 \x9b",
                                                           "c1 utf-8 \xc2\x9d",
                                                           "rtl\xe2\x80\xaetxt.exe",
                                                           "zero width\xe2\x80\x8b",
                                                           "bad \xff\xfe",
                                                           "cut \xc3"})
        EXPECT_FALSE(dos_name_ok(bad)) << bad;
    // Dots inside, a blank in front and valid UTF-8 letters are allowed; only the end of a name is
    // strict about dots and blanks.
    for (const std::string& good :
         std::vector<std::string>{"REPORT.TXT", "a b", "x..y", " lead", "Caf\xc3\xa9", std::string(255, 'x')})
        EXPECT_TRUE(dos_name_ok(good)) << good;
}

// A link where a folder is to be made is refused whatever it leads to; a folder already
// there is taken as it is.
TEST_F(DosFixture, MakingAFolderRefusesALinkAndTakesAFolder) {
    TempDir dir;
    const std::filesystem::path c = dir.path() / "c";
    std::filesystem::create_directories(c / "THERE");
    std::filesystem::create_directory(dir.path() / "outside");
    std::filesystem::create_directory_symlink(dir.path() / "outside", c / "AWAY");
    // This link stays within the drive, to show that it is the link itself that is refused and not
    // its target.
    std::filesystem::create_directory_symlink(c / "THERE", c / "INSIDE");
    dos_set_drives({{3, c.string(), DriveKind::fixed}});
    EXPECT_EQ(dos_make_folder("C:\\NEW").error, k_dos_ok);
    const DosFolderMade there = dos_make_folder("C:\\THERE");
    EXPECT_EQ(there.error, k_dos_ok);
    // Making and finding a folder both return k_dos_ok, so this flag is the only way to tell them
    // apart.
    EXPECT_TRUE(there.existed);
    for (const char* link : {"C:\\AWAY", "C:\\INSIDE"}) {
        const DosFolderMade made = dos_make_folder(link);
        EXPECT_EQ(made.error, k_dos_access_denied) << link;
        // Access can be denied for other reasons too; the flag tells the caller that a link was
        // the cause.
        EXPECT_TRUE(made.link) << link;
        EXPECT_TRUE(dos_is_link(link)) << link;
    }
    EXPECT_FALSE(dos_is_link("C:\\THERE"));
    // Nothing may have been made behind the link either.
    EXPECT_EQ(names_in(dir.path() / "outside"), std::vector<std::string>{});
    EXPECT_EQ(names_in(c), (std::vector<std::string>{"AWAY", "INSIDE", "NEW", "THERE"}));
}

// A drive's folder swapped for a link to another folder while the drives are held (Answer
// mode) is not the drive: nothing is listed or made there, and the drive's problem says why.
TEST_F(DosFixture, AHeldDriveFolderSwappedForALinkIsNotFollowed) {
    TempDir dir;
    const std::filesystem::path c = dir.path() / "c";
    const std::filesystem::path other = dir.path() / "other";
    std::filesystem::create_directory(c);
    std::filesystem::create_directory(other);
    write_file(other / "SECRET.TXT", "elsewhere");
    dos_set_drives({{3, c.string(), DriveKind::fixed}});
    // Has to come before the swap: what is held is the folder the path led to at this moment.
    dos_hold_drive_folders(true);
    DosFindData dta;
    // "No more files" is the answer of an empty folder that can be read, so the failures after the
    // swap come from the swap.
    EXPECT_EQ(dos_find_first("C:\\*.*", k_attr_archive, dta), k_dos_no_more_files);
    // A link cannot be made where a folder stands, so the real one is moved aside first.
    std::filesystem::rename(c, dir.path() / "old");
    std::filesystem::create_directory_symlink(other, c);
    // Following the link would find SECRET.TXT and return k_dos_ok.
    EXPECT_NE(dos_find_first("C:\\*.*", k_attr_archive, dta), k_dos_ok);
    EXPECT_NE(dos_create("C:\\NEW.TXT", 0).error, k_dos_ok);
    EXPECT_EQ(names_in(other), std::vector<std::string>{"SECRET.TXT"});
    EXPECT_NE(dos_drive_problem(3).find("has been replaced"), std::string::npos) << dos_drive_problem(3);
    dos_hold_drive_folders(false);
    // The same search now succeeds through the link, which proves that the link worked all along
    // and only the hold kept it out.
    EXPECT_EQ(dos_find_first("C:\\*.*", k_attr_archive, dta), k_dos_ok) << "not held, the path is followed";
}

// A folder that may not be written, and a read-only medium, are write protection.
TEST_F(DosFixture, CreatingInAFolderThatMayNotBeWrittenIsWriteProtection) {
    TempDir dir;
    dos_set_drives({{3, dir.str(), DriveKind::fixed}});
    write_file(dir.path() / "OLD.TXT", "old");
    for (const int error : {EACCES, EPERM, EROFS}) {
        sys().openat = [error](int at, const std::string& name, int flags, mode_t mode) {
            // Only creating is refused. Opens without O_CREAT go to the real call, because the
            // code opens folders through the same entry to reach the file.
            if ((flags & O_CREAT) != 0) {
                errno = error;
                return -1;
            }
            return ::openat(at, name.c_str(), flags, mode);
        };
        // The existing file must fail in the same way, since its replacement is first written as a
        // new file in the same folder.
        for (const char* name : {"C:\\NEW.TXT", "C:\\OLD.TXT"})
            EXPECT_EQ(dos_create(name, 0).error, k_dos_write_protect) << name << " " << error;
    }
    EXPECT_EQ(read_text(dir.path() / "OLD.TXT"), "old");
}

// ---- search ----

class DosFiles : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        // The drive's folder lies one level below the temporary one, so anything that escaped
        // through ".." would show up beside "c".
        root = dir.path() / "c";
        std::filesystem::create_directories(root / "Sub" / "Deeper");
        // Upper, lower and mixed case are used on purpose: the tests ask for these entries in
        // other spellings and expect the host's spelling back.
        write_file(root / "A.TXT", "alpha");
        write_file(root / "b.txt", "bravo!");
        write_file(root / "Sub" / "inner.doc", "x");
        dos_set_drives({{3, root.string(), DriveKind::fixed}});
    }

    // One search result, with comparison by all fields so that whole listings can be checked at
    // once, order included.
    struct Found {
        std::string name;
        std::uint8_t attribute;
        std::uint32_t size;
        bool operator==(const Found&) const = default;
        // The attribute is widened to int because an 8-bit value would be printed as a character.
        friend void PrintTo(const Found& f, std::ostream* os) {
            *os << f.name << " " << int{f.attribute} << " " << f.size;
        }
    };
    // Collects a whole search. first_error gets the result of dos_find_first alone: k_dos_ok when
    // something was found, otherwise the reason nothing was. The code that ends a longer search is
    // not passed on.
    std::vector<Found> find_all(const std::string& pattern, std::uint8_t attributes, int* first_error = nullptr) {
        std::vector<Found> out;
        DosFindData dta;
        int e = dos_find_first(pattern, attributes, dta);
        if (first_error != nullptr) *first_error = e;
        for (; e == k_dos_ok; e = dos_find_next(dta)) out.push_back({dta.name, dta.attribute, dta.size});
        return out;
    }

    TempDir dir;
    // A second folder outside the drive, the target of links that try to lead out.
    TempDir elsewhere;
    std::filesystem::path root;
};

TEST_F(DosFiles, FindListsFilesAndFoldersButNotHiddenOrSystemEntries) {
    std::filesystem::create_directory(root / ".git");
    write_file(root / ".hidden", "h");
    // Opening a pipe for reading would wait for a writer, so a search must learn its kind without
    // such an open.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(root / "missing", root / "dead");
    std::filesystem::create_symlink(elsewhere.path(), root / "out");
    write_file(elsewhere.path() / "secret", "s");
    std::filesystem::create_symlink(elsewhere.path() / "secret", root / "leak");
    std::filesystem::create_symlink(root / "b.txt", root / "link");
    // From here on the names cannot be written in a DOS path. They are missing from both lists
    // below, even the one that asks for hidden and system entries, since no later call could name
    // them.
    write_file(root / std::string("ctl\x01"), "c");
    write_file(root / "co:lon", "c");
    write_file(root / "back\\slash", "c");
    for (const char* unnamable : {"trail.", "blank ", "star*", "what?"}) write_file(root / unnamable, "u");

    // "link" leads to b.txt inside the drive, so it is listed as an ordinary file with the
    // target's 6 bytes. The links that lead out are missing because system entries were not asked
    // for.
    const std::vector<Found> ordinary = find_all("C:\\*.*", k_attr_directory | k_attr_archive);
    EXPECT_EQ(ordinary, (std::vector<Found>{{"A.TXT", k_attr_archive, 5},
                                            {"Sub", k_attr_directory, 0},
                                            {"b.txt", k_attr_archive, 6},
                                            {"link", k_attr_archive, 6}}));

    // The attributes only add kinds: plain files come although archive is not asked for here. A
    // name starting with a dot is hidden, and what is neither file nor folder of the drive is a
    // system entry of size 0.
    const std::vector<Found> everything = find_all("C:\\*.*", k_attr_hidden | k_attr_system | k_attr_directory);
    EXPECT_EQ(everything, (std::vector<Found>{{".git", k_attr_directory | k_attr_hidden, 0},
                                              {".hidden", k_attr_archive | k_attr_hidden, 1},
                                              {"A.TXT", k_attr_archive, 5},
                                              {"Sub", k_attr_directory, 0},
                                              {"b.txt", k_attr_archive, 6},
                                              {"dead", k_attr_system, 0},
                                              {"leak", k_attr_system, 0},
                                              {"link", k_attr_archive, 6},
                                              {"out", k_attr_system, 0},
                                              {"pipe", k_attr_system, 0}}));
}

// A link counts as what it leads to only while the kernel can hold the whole way inside the
// drive's folder; a kernel that cannot leaves every link a system file.
TEST_F(DosFiles, LinksAreFollowedOnlyAsFarAsTheDrivesFolder) {
    write_file(elsewhere.path() / "secret", "s");
    std::filesystem::create_symlink("b.txt", root / "near");
    // Goes up one level but stays under the drive's folder, so it counts as a file.
    std::filesystem::create_symlink("../b.txt", root / "Sub" / "up");
    std::filesystem::create_symlink(root / "Sub", root / "folder");
    // Out of the drive's folder and back in: the way does not stay inside.
    const std::string back_in = "../../../../" + dir.path().filename().string() + "/c/b.txt";
    // From Deeper, four steps up pass Sub, c and the temporary folder and reach its parent. The
    // way then comes back down to b.txt, a file inside the drive.
    std::filesystem::create_symlink(back_in, root / "Sub" / "Deeper" / "round");
    std::filesystem::create_symlink("../../../" + elsewhere.path().filename().string() + "/secret",
                                    root / "Sub" / "away");
    // Proves that the host itself can follow these two links. The system attribute expected for
    // them then comes from the way they take and not from a dead end.
    ASSERT_EQ(read_text(root / "Sub" / "Deeper" / "round"), "bravo!");
    ASSERT_EQ(read_text(root / "Sub" / "away"), "s");
    std::filesystem::create_symlink(root / "b.txt", root / "whole");
    std::filesystem::create_symlink("whole", root / "via");  // the kernel meets an absolute link on the way
    struct Case {
        const char* path;
        std::uint8_t attribute;
    };
    const std::vector<Case> cases{{"C:\\NEAR", k_attr_archive},
                                  {"C:\\SUB\\UP", k_attr_archive},
                                  {"C:\\FOLDER", k_attr_directory},
                                  {"C:\\FOLDER\\INNER.DOC", k_attr_archive},
                                  {"C:\\FOLDER\\UP", k_attr_archive},
                                  {"C:\\SUB\\AWAY", k_attr_system},
                                  {"C:\\SUB\\DEEPER\\ROUND", k_attr_system},
                                  {"C:\\WHOLE", k_attr_archive},
                                  {"C:\\VIA", k_attr_system}};
    // The round with the real kernel must be first, because the replaced call stays in place for
    // the rest of the test.
    for (const bool kernel_holds : {true, false}) {
        if (!kernel_holds) {
            sys().open_beneath = [](int, const std::string&, int) {
                errno = ENOSYS;
                return -1;
            };
        }
        for (const Case& c : cases) {
            // Without that help the expected attribute is system for whatever is reached through a
            // link.
            const std::uint8_t expected = kernel_holds ? c.attribute : k_attr_system;
            const std::vector<Found> found = find_all(c.path, k_attr_system | k_attr_directory);
            // FOLDER is itself a link. When it no longer counts as a folder, the two paths below
            // it find nothing, while the other paths still find the link's own entry.
            ASSERT_EQ(found.size(), std::string_view(c.path).starts_with("C:\\FOLDER\\") && !kernel_holds ? 0u : 1u)
                << c.path;
            if (found.empty()) continue;
            EXPECT_EQ(found[0].attribute, expected) << c.path << (kernel_holds ? "" : " without the kernel's help");
            const DosHandle h = dos_open(c.path, k_dos_read);
            // Opening must agree with the listing: only what is shown as a file opens, folders and
            // system entries are denied.
            EXPECT_EQ(h.error, expected == k_attr_archive ? 0 : k_dos_access_denied) << c.path;
            if (h.error == 0) {
                EXPECT_EQ(dos_close(h.handle), 0);
            }
        }
    }
}

TEST_F(DosFiles, FindInAFolderGivesDotEntriesAndMatchesNamesWithoutCase) {
    // Dot entries belong to subfolders; the listings of the drive's root in the tests above have
    // none.
    EXPECT_EQ(find_all("c:\\SUB\\*.*", k_attr_directory), (std::vector<Found>{{".", k_attr_directory, 0},
                                                                              {"..", k_attr_directory, 0},
                                                                              {"Deeper", k_attr_directory, 0},
                                                                              {"inner.doc", k_attr_archive, 1}}));
    EXPECT_EQ(find_all("C:\\*.txt", 0),
              (std::vector<Found>{{"A.TXT", k_attr_archive, 5}, {"b.txt", k_attr_archive, 6}}));
    // The question mark stands for one character, so it fits both A.TXT and b.txt.
    EXPECT_EQ(find_all("C:\\?.TXT", 0).size(), 2u);
}

TEST_F(DosFiles, FindMarksFilesItCannotWriteReadOnly) {
    // The refusal is faked instead of taking away the file's mode bits, which would have no effect
    // if the tests ran as root.
    sys().faccessat = [](int, const std::string& name, int, int) {
        errno = EACCES;
        return name == "A.TXT" ? -1 : 0;
    };
    const std::vector<Found> found = find_all("C:\\*.*", 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].attribute, k_attr_archive | k_attr_read_only);
    EXPECT_EQ(found[1].attribute, k_attr_archive);
}

TEST_F(DosFiles, FindReportsMissingFoldersAndEmptyResults) {
    int error = 0;
    // 0x30 is the directory bit 0x10 plus the archive bit 0x20.
    EXPECT_TRUE(find_all("C:\\NOPE\\*.*", 0x30, &error).empty());
    EXPECT_EQ(error, k_dos_path_not_found);
    // The folder exists and only the pattern fits nothing, which is a different error from a
    // missing folder.
    EXPECT_TRUE(find_all("C:\\*.XYZ", 0x30, &error).empty());
    EXPECT_EQ(error, k_dos_no_more_files);
    EXPECT_TRUE(find_all("Q:\\*.*", 0x30, &error).empty());
    EXPECT_EQ(error, k_dos_invalid_drive);
    EXPECT_TRUE(find_all("C:\\OUT\\*.*", 0x30, &error).empty());
    EXPECT_EQ(error, k_dos_path_not_found);
}

// ---- files ----

TEST_F(DosFiles, OpenReadsAnExistingFileWhateverTheCaseOfItsName) {
    const DosHandle h = dos_open("C:\\a.txt", k_dos_read);
    ASSERT_EQ(h.error, 0);
    // DOS keeps handles 0 to 4 for the standard devices, so files start at 5.
    EXPECT_GE(h.handle, 5);
    std::uint8_t buffer[16] = {};
    const DosCount c = dos_read(h.handle, buffer, sizeof buffer);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.count), "alpha");
    // The end of the file shows as a count of 0.
    EXPECT_EQ(dos_read(h.handle, buffer, sizeof buffer).count, 0);
    EXPECT_EQ(dos_close(h.handle), 0);
    // A closed handle must be gone, not merely idle, so closing it again is an error.
    EXPECT_EQ(dos_close(h.handle), k_dos_invalid_handle);
}

// Names that differ only in letter case: the one of exactly the bytes asked for is meant;
// failing that, a name that differs in case alone must be the only one that does.
TEST_F(DosFiles, ANameMeansTheEntryOfExactlyItsBytesBeforeOneOfAnotherCase) {
    write_file(root / "a.txt", "lower");
    std::filesystem::create_directory(root / "sub");
    write_file(root / "sub" / "IN.TXT", "lower folder");
    struct Case {
        const char* path;
        int error;
        const char* text;
    };
    // With A.TXT and a.txt both there, "A.txt" fits neither exactly and is denied, while B.TXT
    // fits b.txt alone. Folders obey the same rule: "Sub" is taken exactly and holds no IN.TXT, so
    // the file is not found; "SUB" could be Sub or sub, so the path is not found.
    for (const Case& c :
         {Case{"C:\\a.txt", 0, "lower"}, Case{"C:\\A.TXT", 0, "alpha"}, Case{"C:\\B.TXT", 0, "bravo!"},
          Case{"C:\\A.txt", k_dos_access_denied, ""}, Case{"C:\\sub\\in.txt", 0, "lower folder"},
          Case{"C:\\Sub\\IN.TXT", k_dos_file_not_found, ""}, Case{"C:\\SUB\\IN.TXT", k_dos_path_not_found, ""}}) {
        const DosHandle h = dos_open(c.path, k_dos_read);
        ASSERT_EQ(h.error, c.error) << c.path;
        if (h.error != 0) continue;
        std::uint8_t buffer[32] = {};
        const DosCount n = dos_read(h.handle, buffer, sizeof buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n.count), c.text) << c.path;
        EXPECT_EQ(dos_close(h.handle), 0);
    }
}

TEST_F(DosFiles, CreateAndDeleteTouchOnlyTheFileOfExactlyTheirName) {
    write_file(root / "a.txt", "lower");
    // Exact bytes win, so this replaces a.txt and leaves A.TXT alone, although the two differ only
    // in case.
    const DosHandle h = dos_create("C:\\a.txt", 0);
    ASSERT_EQ(h.error, 0);
    EXPECT_EQ(dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("new"), 3).count, 3);
    EXPECT_EQ(dos_close(h.handle), 0);
    EXPECT_EQ(read_text(root / "a.txt"), "new");
    EXPECT_EQ(read_text(root / "A.TXT"), "alpha");
    // A name that fits both only by letter case says not which is meant: neither is touched.
    EXPECT_EQ(dos_create("C:\\A.txt", 0).error, k_dos_access_denied);
    EXPECT_EQ(dos_delete("C:\\A.txt"), k_dos_access_denied);
    EXPECT_EQ(dos_rename("C:\\A.txt", "C:\\C.TXT"), k_dos_access_denied);
    // With the exact spelling the same delete succeeds, and only a.txt disappears from the list
    // below.
    EXPECT_EQ(dos_delete("C:\\a.txt"), 0);
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
}

TEST_F(DosFiles, OpenRefusesWhatIsNotAnOrdinaryFileInsideTheDrive) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
    write_file(elsewhere.path() / "secret", "s");
    std::filesystem::create_symlink(elsewhere.path() / "secret", root / "leak");
    struct Case {
        const char* path;
        int error;
    };
    // ".." is refused even where it would lead back inside, as in SUB\..\A.TXT. A forward slash is
    // not a separator but a bad character in a name, and a final backslash leaves an empty name. A
    // letter without a drive and a digit in its place are both an invalid drive.
    for (const Case& c : {Case{"C:\\NONE.TXT", k_dos_file_not_found}, Case{"C:\\SUB", k_dos_access_denied},
                          Case{"C:\\PIPE", k_dos_access_denied}, Case{"C:\\LEAK", k_dos_access_denied},
                          Case{"C:\\NOPE\\A.TXT", k_dos_path_not_found}, Case{"C:\\..\\c\\A.TXT", k_dos_path_not_found},
                          Case{"C:\\SUB\\..\\A.TXT", k_dos_path_not_found},
                          Case{"C:\\SUB/INNER.DOC", k_dos_path_not_found}, Case{"C:\\A.TXT\\", k_dos_path_not_found},
                          Case{"D:\\A.TXT", k_dos_invalid_drive}, Case{"1:\\A.TXT", k_dos_invalid_drive}}) {
        const DosHandle h = dos_open(c.path, k_dos_read);
        EXPECT_EQ(h.error, c.error) << c.path;
        // A failed open gives 0, a number below those used for files.
        EXPECT_EQ(h.handle, 0) << c.path;
    }
}

TEST_F(DosFiles, CreatedFileTakesItsNameOnlyAtClose) {
    const DosHandle h = dos_create("C:\\SUB\\NEW.TXT", 0);
    ASSERT_EQ(h.error, 0);
    const std::string text = "fresh";
    EXPECT_EQ(dos_write(h.handle, reinterpret_cast<const std::uint8_t*>(text.data()), 5).count, 5);
    // Until the close the data has no visible name, so nobody can pick up half a file.
    EXPECT_FALSE(std::filesystem::exists(root / "Sub" / "NEW.TXT"));
    EXPECT_EQ(find_all("C:\\SUB\\*.*", 0).size(), 1u);  // the unfinished file is not listed
    EXPECT_EQ(dos_close(h.handle), 0);
    EXPECT_EQ(read_text(root / "Sub" / "NEW.TXT"), "fresh");
    // The exact list also shows that no temporary file is left behind.
    EXPECT_EQ(names_in(root / "Sub"), (std::vector<std::string>{"Deeper", "NEW.TXT", "inner.doc"}));
}

TEST_F(DosFiles, CreateReplacesTheFileOfTheSameNameInAnyCase) {
    const DosHandle h = dos_create("C:\\B.TXT", 0);
    ASSERT_EQ(h.error, 0);
    EXPECT_EQ(dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("new"), 3).count, 3);
    // The old contents stay readable while the new ones are being written.
    EXPECT_EQ(read_text(root / "b.txt"), "bravo!");
    EXPECT_EQ(dos_close(h.handle), 0);
    EXPECT_EQ(read_text(root / "b.txt"), "new");
    // The replaced file keeps the spelling it had on the host: still b.txt, not B.TXT.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
}

TEST_F(DosFiles, AbandonedFileLeavesTheOldOneAndNothingElse) {
    const DosHandle h = dos_create("C:\\A.TXT", 0);
    ASSERT_EQ(h.error, 0);
    EXPECT_EQ(dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("xx"), 2).count, 2);
    // The other way to end a created file: the handle is given up, the new data is dropped and the
    // old file keeps its name and contents.
    EXPECT_EQ(dos_abandon(h.handle), 0);
    EXPECT_EQ(read_text(root / "A.TXT"), "alpha");
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
}

TEST_F(DosFiles, CreateRefusesFoldersUnwritableFilesAndBadNames) {
    // Replacing a file by a rename needs only write permission on the folder. The file's own
    // permission must therefore be asked for, or a write-protected A.TXT could be replaced.
    sys().faccessat = [](int, const std::string& name, int, int) {
        errno = EACCES;
        return name == "A.TXT" ? -1 : 0;
    };
    struct Case {
        const char* path;
        int error;
    };
    // An existing folder or protected file is denied access. A name that is not allowed, or none
    // at all as in "C:\", is reported as a path that was not found.
    for (const Case& c : {Case{"C:\\sub", k_dos_access_denied}, Case{"C:\\A.TXT", k_dos_access_denied},
                          Case{"C:\\..\\evil", k_dos_path_not_found}, Case{"C:\\a/b", k_dos_path_not_found},
                          Case{"C:\\OUT\\x", k_dos_path_not_found}, Case{"C:\\.profile", k_dos_path_not_found},
                          Case{"C:\\x\x01", k_dos_path_not_found}, Case{"C:\\x:y", k_dos_path_not_found},
                          Case{"C:\\", k_dos_path_not_found}}) {
        const DosHandle h = dos_create(c.path, 0);
        EXPECT_EQ(h.error, c.error) << c.path;
    }
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
    // A file made through ".." would stand here next to "c".
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"c"}));
}

TEST_F(DosFiles, SystemCallFailuresBecomeDosErrorsAndLeaveNoFile) {
    struct Case {
        const char* what;
        int open_errno;
        int write_errno;
        int create_error;
        int write_error;
    };
    // EROFS stops the create itself; the other errors let it succeed and appear on writing. A full
    // disk and a used-up quota become the same DOS error, while EIO is a write fault.
    for (const Case& c :
         {Case{"write-protected", EROFS, 0, k_dos_write_protect, 0}, Case{"full", 0, ENOSPC, 0, k_dos_disk_full},
          Case{"quota", 0, EDQUOT, 0, k_dos_disk_full}, Case{"failing", 0, EIO, 0, k_dos_write_fault}}) {
        // Takes away the calls replaced in the turn before, so that each case starts from the real
        // ones. The drive is then set again.
        dos_reset();
        dos_set_drives({{3, root.string(), DriveKind::fixed}});
        auto real = real_dos_syscalls();
        sys().openat = [&](int dir, const std::string& name, int flags, mode_t mode) {
            if (c.open_errno != 0 && (flags & O_CREAT) != 0) {
                errno = c.open_errno;
                return -1;
            }
            return real.openat(dir, name, flags, mode);
        };
        std::size_t written = 0;
        sys().write = [&](int fd, const void* b, std::size_t n) -> ssize_t {
            // Two bytes fit, then the device refuses.
            if (c.write_errno != 0 && written >= 2) {
                errno = c.write_errno;
                return -1;
            }
            // The first call is cut to the 2 bytes that still fit, and the next one finds written
            // at 2 and fails. The code under test thus meets a short write followed by an error,
            // as on a disk that fills up.
            const ssize_t w = real.write(fd, b, c.write_errno != 0 ? std::min<std::size_t>(n, 2 - written) : n);
            if (w > 0) written += static_cast<std::size_t>(w);
            return w;
        };
        const DosHandle h = dos_create("C:\\B.TXT", 0);
        EXPECT_EQ(h.error, c.create_error) << c.what;
        if (h.error == 0) {
            const DosCount w = dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("123456"), 6);
            EXPECT_EQ(w.error, c.write_error) << c.what;
            // Error and count are returned together: of the 6 bytes asked for, 2 had been written
            // before the failure.
            EXPECT_EQ(w.count, 2) << c.what;
            // A failed write does not end the file. The handle is still open and has to be
            // abandoned.
            EXPECT_EQ(dos_abandon(h.handle), 0);
        }
        EXPECT_EQ(read_text(root / "b.txt"), "bravo!") << c.what;
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"})) << c.what;
    }
}

TEST_F(DosFiles, FailedCloseKeepsTheOldFile) {
    for (int failing : {0, 1}) {  // the flush to the device, then the rename
        dos_reset();
        dos_set_drives({{3, root.string(), DriveKind::fixed}});
        if (failing == 0) {
            // The flush has to come before the rename. If it fails, the name has not moved and
            // still belongs to the old data.
            sys().fsync = [](int) {
                errno = EIO;
                return -1;
            };
        } else {
            sys().renameat = [](int, const std::string&, int, const std::string&) {
                errno = ENOSPC;
                return -1;
            };
        }
        const DosHandle h = dos_create("C:\\B.TXT", 0);
        ASSERT_EQ(h.error, 0);
        // Create and write both succeed in each turn, so the close is the first call to tell the
        // caller that the file was not stored.
        EXPECT_EQ(dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("x"), 1).count, 1);
        // The close names the cause: EIO from the flush is a write fault, ENOSPC from the rename a
        // full disk.
        EXPECT_EQ(dos_close(h.handle), failing == 0 ? k_dos_write_fault : k_dos_disk_full);
        EXPECT_EQ(read_text(root / "b.txt"), "bravo!");
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
    }
}

// The replacement of a file must not open it to more eyes than the file it replaces: when
// the old file's mode cannot be learnt or given to the new one, nothing is created.
TEST_F(DosFiles, ACreateThatCannotKeepTheOldFilesModeFailsAndChangesNothing) {
    struct Case {
        const char* what;
        int error;
        int dos_error;
    };
    for (const Case& c : {Case{"the mode not given (EIO)", EIO, k_dos_write_fault},
                          Case{"the mode not given (EROFS)", EROFS, k_dos_write_protect},
                          Case{"the old file not measured (EIO)", EIO, k_dos_read_fault},
                          Case{"the old file not measured (EACCES)", EACCES, k_dos_access_denied}}) {
        SCOPED_TRACE(c.what);
        dos_reset();
        dos_set_drives({{3, root.string(), DriveKind::fixed}});
        ::chmod((root / "b.txt").c_str(), 0600);
        // The wording of the case picks the call that fails: "measured" means fstatat, anything
        // else fchmod. Rewording a case can therefore change what it tests.
        const bool measuring = std::string(c.what).find("measured") != std::string::npos;
        auto real = real_dos_syscalls();
        sys().fchmod = [&](int fd, mode_t mode) {
            if (measuring) return real.fchmod(fd, mode);
            errno = c.error;
            return -1;
        };
        // The name itself is found; only a look at what it is fails.
        int looks = 0;
        sys().fstatat = [&](int dir, const std::string& name, struct stat& out, int flags) {
            // The first look at b.txt passes, so the name is found, and the second fails. This
            // depends on how many times dos_create looks at the file: one look more or less before
            // the mode is read moves the failure elsewhere.
            if (measuring && name == "b.txt" && ++looks == 2) {
                errno = c.error;
                return -1;
            }
            return real.fstatat(dir, name, out, flags);
        };
        const DosHandle h = dos_create("C:\\b.txt", 0);
        EXPECT_EQ(h.error, c.dos_error);
        // Should the create succeed after all, closing it puts the new file in place, and the
        // checks below then show the wrong mode or contents.
        if (h.error == k_dos_ok) {
            EXPECT_EQ(dos_close(h.handle), 0);
        }
        struct stat st {};
        ASSERT_EQ(::stat((root / "b.txt").c_str(), &st), 0);
        // The mask removes the file type and leaves the permission bits together with set-user,
        // set-group and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(read_text(root / "b.txt"), "bravo!");
        EXPECT_EQ(names_in(root), (std::vector<std::string>{"A.TXT", "Sub", "b.txt"}));
    }
}

TEST_F(DosFiles, WriteThatMakesNoProgressCountsAsAFullDisk) {
    // A result of 0 is no error and sets no errno. A loop that only tried again would never end,
    // so it has to be taken as a full disk.
    sys().write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
    const DosHandle h = dos_create("C:\\Z", 0);
    ASSERT_EQ(h.error, 0);
    const DosCount w = dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("abc"), 3);
    EXPECT_EQ(w.error, k_dos_disk_full);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(dos_abandon(h.handle), 0);
}

TEST_F(DosFiles, HandlesRunOutLikeDos) {
    std::vector<std::uint16_t> handles;
    // The same file is opened each time: the limit is on handles, not on different files.
    for (std::size_t i = 0; i < k_dos_max_open_files; ++i) {
        const DosHandle h = dos_open("C:\\A.TXT", k_dos_read);
        ASSERT_EQ(h.error, 0);
        handles.push_back(h.handle);
    }
    EXPECT_EQ(dos_open("C:\\A.TXT", k_dos_read).error, k_dos_too_many_open_files);
    // Each close succeeds, so the handles were all different; a repeated one would be invalid the
    // second time.
    for (std::uint16_t h : handles) EXPECT_EQ(dos_close(h), 0);
}

TEST_F(DosFiles, DeleteAndRenameStayInsideTheDrive) {
    // The source is found without regard to case, A.TXT for a.txt, and moves to another folder of
    // the same drive.
    EXPECT_EQ(dos_rename("C:\\a.txt", "C:\\SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(read_text(root / "Sub" / "MOVED.TXT"), "alpha");
    // The target matches inner.doc by case alone and still counts as taken: a rename does not
    // overwrite.
    EXPECT_EQ(dos_rename("C:\\SUB\\MOVED.TXT", "C:\\SUB\\INNER.DOC"), k_dos_access_denied);
    // Here the name found for the target is the file being renamed itself, so a change of case
    // only is allowed.
    EXPECT_EQ(dos_rename("C:\\SUB\\MOVED.TXT", "C:\\SUB\\moved.txt"), 0);
    EXPECT_EQ(dos_rename("C:\\SUB\\moved.txt", "C:\\..\\x"), k_dos_path_not_found);
    EXPECT_EQ(dos_delete("C:\\SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(dos_delete("C:\\SUB\\MOVED.TXT"), k_dos_file_not_found);
    // Delete is for files; a folder is refused and stays, with its contents.
    EXPECT_EQ(dos_delete("C:\\SUB"), k_dos_access_denied);
    EXPECT_EQ(names_in(root / "Sub"), (std::vector<std::string>{"Deeper", "inner.doc"}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"c"}));
}

// ---- a folder swapped for a link while it is in use ----

// Whoever can write the drive's folder exchanges one of its folders with a link to an
// outside folder, again and again, while names under it are opened, created, listed,
// deleted and renamed. Each call finds the folder either at home or replaced by the link;
// whichever it finds, nothing outside is read, listed or changed. The race runs a few
// seconds: the calls are chosen by a seeded generator, the timing is the machine's.
TEST_F(DosFiles, AFolderSwappedForALinkToOutsideNeverLeadsThere) {
    constexpr auto k_race = std::chrono::seconds(3);
    const std::filesystem::path outside = elsewhere.path() / "out";
    std::filesystem::create_directory(outside);
    // SECRET.TXT exists only outside, so seeing it in a listing is proof enough. The other names
    // exist on both sides, and their text tells which side was reached.
    const std::vector<std::string> outside_names{"DATA.TXT", "FLIP.A", "SECRET.TXT", "VICTIM.TXT"};
    for (const std::string& name : outside_names) write_file(outside / name, "outside");
    for (const char* name : {"DATA.TXT", "FLIP.A", "VICTIM.TXT"}) write_file(root / "Sub" / name, "inside");
    const std::filesystem::path home = root / "Sub";
    const std::filesystem::path link = dir.path() / "swap";
    // The link lies next to the drive's folder and not inside it. That keeps it on the same file
    // system, without which the exchange by rename would fail.
    std::filesystem::create_symlink(outside, link);

    // Stops and joins the thread however the test body is left. Destroying a std::thread that is
    // still joinable would end the whole program.
    struct Swapper {
        std::atomic<bool> stop{false};
        std::thread thread;
        ~Swapper() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } swapper;
    bool swapped = false;  // read once the thread has ended
    // RENAME_EXCHANGE swaps the two names in one step, so Sub is there at every moment, either as
    // the folder or as the link. The flag turns only when the call succeeded.
    swapper.thread = std::thread([&] {
        while (!swapper.stop)
            if (::renameat2(AT_FDCWD, home.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) swapped = !swapped;
    });

    std::mt19937 pick(14);
    int found_at_home = 0;
    std::vector<std::string> leaks;
    const auto end = std::chrono::steady_clock::now() + k_race;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        switch (pick() % 5) {
        case 0: {
            const DosHandle h = dos_open("C:\\SUB\\DATA.TXT", k_dos_read);
            // An error is an accepted result, since the link may be in place just then. Only an
            // open that succeeds is judged by what it reads.
            if (h.error != 0) break;
            std::uint8_t buffer[16] = {};
            const std::string text(reinterpret_cast<char*>(buffer), dos_read(h.handle, buffer, sizeof buffer).count);
            if (text == "inside") ++found_at_home;
            if (text != "inside") leaks.push_back("read " + text);
            (void)dos_close(h.handle);
            break;
        }
        case 1: {
            // The round number makes each name new, so a file created behind the link would stand
            // out as an extra name in the outside folder.
            const DosHandle h = dos_create("C:\\SUB\\PUT" + std::to_string(round) + ".TXT", 0);
            if (h.error != 0) break;
            (void)dos_write(h.handle, reinterpret_cast<const std::uint8_t*>("put"), 3);
            (void)dos_close(h.handle);
            break;
        }
        case 2: {
            DosFindData dta;
            for (int e = dos_find_first("C:\\SUB\\*.*", 0, dta); e == 0; e = dos_find_next(dta)) {
                if (dta.name == "SECRET.TXT") leaks.push_back("listed SECRET.TXT");
            }
            break;
        }
        // The inside file goes with the first delete that succeeds. Later calls have nothing left
        // to delete at home, so one that followed the link would take the outside file, which must
        // survive.
        case 3: (void)dos_delete("C:\\SUB\\VICTIM.TXT"); break;
        default:
            // Renames to and fro, so that there is nearly always one of the two names left to work
            // on. Outside, FLIP.A must keep its name.
            if (dos_rename("C:\\SUB\\FLIP.A", "C:\\SUB\\FLIP.B") != 0)
                (void)dos_rename("C:\\SUB\\FLIP.B", "C:\\SUB\\FLIP.A");
            break;
        }
    }
    swapper.stop = true;
    // The thread must have ended before swapped is read and before the folders are looked at.
    swapper.thread.join();
    // After an odd number of exchanges the link stands in the folder's place; one more puts both
    // back, so the checks and the clean-up meet the layout of the start.
    if (swapped) {
        ASSERT_EQ(::renameat2(AT_FDCWD, home.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }

    EXPECT_EQ(leaks, std::vector<std::string>{});
    // If every call had failed, nothing could have leaked and the test would prove nothing, so at
    // least one read must have reached the real folder.
    EXPECT_GT(found_at_home, 0) << "the race never found the folder at home";
    EXPECT_EQ(names_in(outside), outside_names);
    // The names alone would not show a file that was overwritten in place, so the contents are
    // compared too.
    for (const std::string& name : outside_names) EXPECT_EQ(read_text(outside / name), "outside") << name;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"c", "swap"}));
}

}  // namespace
}  // namespace cfy::platform
