/*
 * Checks the settings record, the file CFYWIN.DEF that holds it with the phone text, and what the
 * user is told when that file is bad or cannot be written. The tests fill the global settings()
 * and phone(), write them out, and compare the bytes with hand-built records or a golden file. To
 * read back, they first reset the globals with settings_defaults(), so that a value found
 * afterwards must have come from the file. Failures are seen through the kit's recorded boxes,
 * beeps and exit status, and system calls are replaced to make a write fail.
 */
#include "core/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "build_config.h"
#include "platform/dos_syscalls.h"
#include "platform/temp_files.h"
#include "tests/support/fixture.h"

namespace cfy::core {
namespace {

// The helpers build a file record by record: a 4-byte head with tag and length, then the data. Tag
// 1 is the header, 2 the settings and 4 the phone text. Tests join these strings in any order or
// cut them to get files the writer would not produce.
class SettingsTest : public test::ProgramTest {
protected:
    // The password of a fresh run: the build's installation default, a blank when that is empty.
    static std::string installed_password() {
        const std::string set = CFY_DEFAULT_PASSWORD;
        return set.empty() ? " " : set;
    }
    // Both numbers are 16 bits, low byte first: head(4, 300) gives 04 00 2C 01, as 300 is 0x012C.
    // The length counts the data alone, without these four bytes.
    static std::string head(int tag, int length) {
        return {static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8), static_cast<char>(length & 0xFF),
                static_cast<char>(length >> 8)};
    }
    static std::string header_record(std::string magic = "\x22\x4B\xDF\x10") {
        // The length 4 is given because the literal holds zero bytes, at which a plain C string
        // would end. Magic, these four bytes and the 11 characters of the name make 19 bytes, and
        // the resize fills up to 40 with zeros.
        std::string data = magic + std::string("\x01\x00\x00\x00", 4) + "CFYWIN 6.00";
        data.resize(40, '\0');
        return head(1, 40) + data;
    }
    static std::string settings_record() {
        // A record of default settings with its password as to_bytes() gives it, not scrambled as
        // in a written file. It serves for tests of error codes and of the phone text, not for
        // reading a password back.
        core::Settings s;
        auto bytes = s.to_bytes();
        return head(2, 84) + std::string(bytes.begin(), bytes.end());
    }
};

// The expected values are written out, so a changed default shows here even when writer and reader
// still agree with each other.
TEST_F(SettingsTest, DefaultsOfAFreshRun) {
    ASSERT_TRUE(core::settings_init());
    const Settings& s = settings();
    EXPECT_EQ(s.mode, core::Mode::control);
    EXPECT_EQ(s.via, core::Via::direct);
    EXPECT_EQ(s.remote, core::RemoteKind::macintosh);
    EXPECT_EQ(s.speed, 6);
    EXPECT_EQ(s.port, 1);
    EXPECT_EQ(s.dial, core::Dial::tone);
    EXPECT_EQ(s.driver, core::Driver::normal);
    EXPECT_EQ(s.fastOpen, core::FastOpen::fast);
    EXPECT_EQ(s.showNewFilesLeft, 1);
    EXPECT_EQ(s.showNewFilesRight, 1);
    EXPECT_EQ(s.colour, 1);
    EXPECT_EQ(s.reserved40, 1);
    EXPECT_EQ(s.reserved42, 2);
    EXPECT_EQ(core::phone(), "");
    EXPECT_EQ(s.password_text(), installed_password());
}

TEST_F(SettingsTest, RecordLayoutIsLittleEndianAtItsOffsets) {
    core::Settings s;
    s.mode = core::Mode::answer;
    // Two different bytes, so the order shows: 0x02 must come first, at offset 6, and 0x01 after
    // it.
    s.speed = 0x0102;
    s.set_password("secret");
    s.colour = 15;
    auto b = s.to_bytes();
    EXPECT_EQ(b.size(), 84u);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[6], 0x02);
    EXPECT_EQ(b[7], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20]), 6), "secret");
    // The text is followed by a zero: six letters from offset 20 put it at 26.
    EXPECT_EQ(b[26], 0);
    // Offsets 40, 42 and 60 hold fields this test leaves alone, so their defaults 1, 2 and 1 must
    // appear in the record.
    EXPECT_EQ(b[40], 1);
    EXPECT_EQ(b[42], 2);
    EXPECT_EQ(b[60], 1);
    EXPECT_EQ(b[76], 15);
    EXPECT_EQ(Settings::from_bytes(b), s);
}

TEST_F(SettingsTest, WrittenFileIsByteForByteAndReadsBackIntoEveryField) {
    core::Settings& s = core::settings();
    s.mode = core::Mode::answer;
    s.via = core::Via::modem;
    s.speed = 7;
    s.port = 3;
    s.dial = core::Dial::script;
    s.driver = core::Driver::alternate;
    s.fastOpen = core::FastOpen::normal;
    s.direction = core::Direction::left_to_right;
    s.leftFormat = 29;
    s.rightFormat = 31;
    s.firstSide = core::FirstSide::right;
    s.allFormatsLeft = 1;
    s.allFormatsRight = 1;
    s.showAllFilesLeft = 1;
    s.showAllFilesRight = 1;
    s.showNewFilesLeft = 0;
    s.showNewFilesRight = 0;
    s.defaultNames = 1;
    s.resolveConflicts = 1;
    s.overwriteFiles = 1;
    s.colour = 14;
    s.set_password("pass1234");
    core::phone() = "ATDT555-1234, wait ok";
    // A copy is needed: s refers to the global settings, which settings_defaults() resets below.
    const Settings saved = s;
    core::settings_write();

    std::string file = test::read_file(core::k_settings_file);
    // Header 4 + 40, settings 4 + 84, then the phone head and its 21 characters with their closing
    // zero: 158 bytes.
    ASSERT_EQ(file.size(), 44u + 88u + 4u + 22u);
    EXPECT_EQ(file.substr(0, 8), head(1, 40) + "\x22\x4B\xDF\x10");
    EXPECT_EQ(file.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(file.substr(12, 12), std::string("CFYWIN 6.00\0", 12));
    EXPECT_EQ(file.substr(44, 4), head(2, 84));
    EXPECT_EQ(file.find("pass1234"), std::string::npos);  // scrambled
    // The phone record follows the first two: 44 + 88 = 132, and its text starts after the head,
    // at 136.
    EXPECT_EQ(file.substr(132, 4), head(4, 22));
    EXPECT_EQ(file.substr(136), std::string("ATDT555-1234, wait ok") + '\0');

    core::settings_defaults();
    ASSERT_TRUE(core::settings_init());
    EXPECT_EQ(core::settings(), saved);
    EXPECT_EQ(core::settings().password_text(), "pass1234");
    EXPECT_EQ(core::phone(), "ATDT555-1234, wait ok");
}

// The file against one made from the layout table (tests/data/golden/CFYWIN.DEF, its
// password in clear), not from the writer's own field list: every field has a value of its
// own, so a field out of place or in the wrong byte order shows.
TEST_F(SettingsTest, WrittenFileMatchesTheGoldenByteForByte) {
    core::Settings& s = core::settings();
    s.mode = core::Mode::answer;
    s.via = core::Via::modem;
    s.remote = core::RemoteKind::macintosh;
    s.speed = 7;
    s.port = 3;
    s.dial = core::Dial::script;
    s.driver = core::Driver::alternate;
    s.fastOpen = core::FastOpen::normal;
    // The reserved and flag fields carry their own offsets as bytes: 0x1110 is stored as 10 11 at
    // offsets 16 and 17, and 0x3534 in allFormatsLeft as 34 35 at 52 and 53. A byte in the wrong
    // place thus names the offset it belongs to. Keep to this when a field is added, and change
    // the golden file with it.
    s.reserved16 = {0x1110, 0x1312};
    s.set_password("pass1234");
    s.direction = core::Direction::left_to_right;
    s.leftFormat = 29;
    s.rightFormat = 31;
    s.firstSide = core::FirstSide::right;
    s.reserved40 = 0x2928;
    s.reserved42 = 0x2B2A;
    s.reserved44 = {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33};
    s.allFormatsLeft = 0x3534;
    s.allFormatsRight = 0x3736;
    s.showAllFilesLeft = 0x3938;
    s.showAllFilesRight = 0x3B3A;
    s.showNewFilesLeft = 0x3D3C;
    s.showNewFilesRight = 0x3F3E;
    s.reserved64 = 0x4140;
    s.defaultNames = 0x4342;
    s.resolveConflicts = 0x4544;
    s.overwriteFiles = 0x4746;
    s.reserved72 = {0x4948, 0x4B4A};
    s.colour = 14;
    s.reserved78 = {0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53};
    core::phone() = "555-1234";
    const Settings written = s;
    core::settings_write();

    // The password bytes of the record, at 48 + 20 in the file, as the build's key hides them.
    constexpr std::size_t k_password_at = 4 + 40 + 4 + core::k_password_offset;
    // The key comes from the build, so the golden file keeps the password in clear and is
    // scrambled here by XOR. The key must have at least as many bytes as the password field.
    const char key[] = CFY_SCRAMBLE_KEY;
    std::string golden = test::golden("CFYWIN.DEF");
    // 44 + 88 + 4 + 9, the phone text being 8 characters and a zero. A fatal check, because the
    // loop below writes to fixed places in the string.
    ASSERT_EQ(golden.size(), 145u);
    for (std::size_t i = 0; i < core::k_password_size; ++i) golden[k_password_at + i] ^= key[i];
    EXPECT_EQ(test::read_file(core::k_settings_file), golden);

    // The golden bytes are put in place of the written file, so the reader is tested against the
    // layout itself and not against what the writer made.
    test::write_file(core::k_settings_file, golden);
    core::settings_defaults();
    ASSERT_EQ(core::settings_load(core::k_settings_file), 0);
    EXPECT_EQ(core::settings(), written);
    EXPECT_EQ(core::phone(), "555-1234");
}

TEST_F(SettingsTest, PhoneRecordLengthIsTextPlusZero) {
    core::phone() = std::string(20, '5');
    // The file's bytes are built in memory, with nothing written to disk. Offset 132 is the low
    // byte of the phone record's tag and 134 that of its length, 20 + 1.
    auto bytes = core::settings_file_bytes();
    EXPECT_EQ(bytes[132], 4);
    EXPECT_EQ(bytes[134], 21);
}

TEST_F(SettingsTest, ScrambleIsItsOwnInverseAndTouchesOnlyThePassword) {
    core::Settings s;
    s.set_password("abc");
    auto bytes = s.to_bytes();
    auto scrambled = bytes;
    core::password_scramble(scrambled);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bool in_password = i >= 20 && i < 32;
        // All 12 bytes of the field must change, the zeros after "abc" too. With XOR this also
        // asks that none of the key bytes used is zero.
        EXPECT_EQ(bytes[i] != scrambled[i], in_password) << i;
    }
    core::password_scramble(scrambled);
    EXPECT_EQ(scrambled, bytes);
}

// Error 1 is a file that does not begin with a header, 2 a wrong magic, and 4 a file without
// exactly one settings record. In the last case the head promises 40 bytes and four follow: the
// answer is 4 and not 2, as the magic of a short header is not compared.
TEST_F(SettingsTest, InvalidFilesAndTheirErrors) {
    struct Case {
        const char* what;
        std::string file;
        int error;
    };
    const Case cases[] = {
        {"first record is settings", settings_record() + header_record(), 1},
        {"wrong magic", header_record("\x22\x4B\xDF\x11") + settings_record(), 2},
        {"header only", header_record(), 4},
        {"two settings records", header_record() + settings_record() + settings_record(), 4},
        {"header cut short, not tested for magic", head(1, 40) + "XXXX", 4},
    };
    for (const auto& c : cases) {
        test::write_file(core::k_settings_file, c.file);
        // Clears what an earlier case may have loaded, so that the cases do not depend on their
        // order.
        core::settings_defaults();
        EXPECT_EQ(core::settings_load(core::k_settings_file), c.error) << c.what;
    }
}

TEST_F(SettingsTest, ValidWithoutPhoneRecordAndWithUnknownTags) {
    // Tag 9 is not a known one: its three bytes are passed over and the file still counts as
    // valid.
    test::write_file(core::k_settings_file, header_record() + settings_record() + head(9, 3) + "zzz");
    EXPECT_EQ(core::settings_load(core::k_settings_file), 0);
    test::write_file(core::k_settings_file, header_record() + settings_record());
    EXPECT_EQ(core::settings_load(core::k_settings_file), 0);
}

TEST_F(SettingsTest, SettingsRecordCutShortCountsButIsNotApplied) {
    // The head promises 84 bytes and the file ends soon after. The first byte is the low byte of
    // Mode::answer, so a reader that applied the part it got would change the mode from control.
    test::write_file(core::k_settings_file, header_record() + head(2, 84) + "\x04\x00\x02");
    core::settings_defaults();
    EXPECT_EQ(core::settings_load(core::k_settings_file), 0);
    EXPECT_EQ(core::settings().mode, core::Mode::control);
    EXPECT_EQ(core::settings().password_text(), installed_password());
}

TEST_F(SettingsTest, OverlongRecordsAreReadUpToTheirTarget) {
    // 300 characters without a closing zero. The reader keeps the first 255 and drops the other
    // 45, without reporting an error.
    std::string long_phone(300, '7');
    test::write_file(core::k_settings_file, header_record() + settings_record() + head(4, 300) + long_phone);
    core::settings_defaults();
    EXPECT_EQ(core::settings_load(core::k_settings_file), 0);
    EXPECT_EQ(core::phone(), std::string(255, '7'));
}

TEST_F(SettingsTest, InvalidFileEndsTheProgramAfterOneBox) {
    // A settings record with no header before it gives error 1, the number shown in brackets in
    // the box.
    test::write_file(core::k_settings_file, settings_record());
    EXPECT_FALSE(core::settings_init());
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "File 'CFYWIN.DEF' is not a valid Settings File (1)");
    EXPECT_EQ(m_kit.beeps, 1);
    EXPECT_TRUE(kit::kit_terminated());
}

TEST_F(SettingsTest, UncreatableFileEndsTheProgramWithAFailureStatus) {
    // A folder with the file's name makes the write fail through the real system calls, with no
    // replaced ones.
    std::filesystem::create_directory(core::k_settings_file);
    core::settings_write();
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Could not open Settings File CFYWIN.DEF: Is a directory; CFYWIN.DEF is as it was");
    EXPECT_TRUE(kit::kit_terminated());
    EXPECT_NE(kit::kit_exit_status(), 0);
}

// A full disk or a failing device half way through Set Defaults: the old file stays whole
// and readable, the failure is said, and nothing else is left in the folder.
TEST_F(SettingsTest, AFailedWriteKeepsTheOldFile) {
    // The old file holds speed 7 and each failing write tries to store 3, so the 7 loaded at the
    // end shows that none of them got through.
    core::settings().speed = 7;
    core::settings_write();
    const std::string old_file = test::read_file(core::k_settings_file);
    struct Case {
        const char* what;
        std::function<void(platform::DosSysCalls&)> inject;
        const char* reason;
    };
    const Case cases[] = {
        {"disk full",
         [](platform::DosSysCalls& s) {
             s.write = [](int, const void*, std::size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "No space left on device"},
        {"write stops short",
         [](platform::DosSysCalls& s) { s.write = [](int, const void*, std::size_t) -> ssize_t { return 0; }; },
         "No space left on device"},
        {"flush fails",
         [](platform::DosSysCalls& s) {
             s.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         "Input/output error"},
        {"rename refused",
         [](platform::DosSysCalls& s) {
             // By now the new content is written and flushed under its temporary name, so this
             // case also asks that a complete temporary file be removed.
             s.renameat = [](int, const std::string&, int, const std::string&) {
                 errno = EACCES;
                 return -1;
             };
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The kit and its boxes are cleared for each case, otherwise the count of one box would
        // include those of the cases before.
        kit::reset();
        m_kit.boxes.clear();
        core::settings().speed = 3;
        c.inject(platform::dos_syscalls());
        core::settings_write();
        // The real calls must be back before the next case, which replaces just the one it needs
        // and would otherwise inherit this failure.
        platform::dos_syscalls() = platform::real_dos_syscalls();
        ASSERT_EQ(m_kit.boxes.size(), 1u);
        EXPECT_EQ(m_kit.boxes[0].text,
                  std::string("Could not open Settings File CFYWIN.DEF: ") + c.reason + "; CFYWIN.DEF is as it was");
        EXPECT_NE(kit::kit_exit_status(), 0);
        EXPECT_EQ(test::read_file(core::k_settings_file), old_file);
        // Counts the entries of the current folder: the one allowed is CFYWIN.DEF itself.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
            << "no temporary file is left";
    }
    core::settings_defaults();
    EXPECT_EQ(core::settings_load(core::k_settings_file), 0);
    EXPECT_EQ(core::settings().speed, 7);
}

TEST_F(SettingsTest, TheFileIsReadableByItsOwnerOnly) {
    test::write_file(core::k_settings_file, "an older file anyone could read");
    // The older file is readable by all, so the test fails if the new one takes over the old
    // permissions.
    std::filesystem::permissions(core::k_settings_file, std::filesystem::perms(0644));
    core::settings_write();
    struct stat st {};
    ASSERT_EQ(::stat(core::k_settings_file, &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits, of which only the
    // owner's read and write may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::read_file(core::k_settings_file).size(), core::settings_file_bytes().size());
    EXPECT_TRUE(m_kit.boxes.empty());
}

// A missing file is no error, unlike an invalid one: settings_init() returns true and shows no
// box.
TEST_F(SettingsTest, MissingFileKeepsDefaultsSilently) {
    EXPECT_TRUE(core::settings_init());
    EXPECT_TRUE(m_kit.boxes.empty());
}

}  // namespace
}  // namespace cfy::core
