// The remote file system against a scripted remote on the fake line, on the simulated
// clock: every exchange, the unwinding by severity, and the transfer file's guarantees.
#include "fs/remotefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/modules.h"
#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/localfs.h"
#include "fs/transfer_screen.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "tests/platform/dos_fixture.h"
#include "tests/support/entry_names.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/scripted_control.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/entry_lookup.h"
#include "xfer/transfer_flags.h"

namespace cfy::fs {
namespace {

namespace fsys = std::filesystem;
using test::Bytes;
using test::bytes_of;

// The PC timer runs at about 18.2 ticks a second, so 200 ticks come to just under 10,990 ms. One
// receive makes ten such attempts, which is why the waiting tests multiply by ten: eleven failed
// receives take 11 * 10 * 10990 = 1,208,900 ms of simulated time.
constexpr std::int64_t k_receive_attempt_ms = 10990;  // 200 ticks for a block start
using scripted::entry;
using scripted::k_rtf;
using scripted::k_text;

// The records of entries in one record version, back to back.
Bytes records(int version, const std::vector<FileEntry>& entries) {
    // encodeEntry takes its record layout from the shared fsutil_state, which the code under test
    // reads as well. The version is therefore borrowed for the encoding and put back, so that
    // scripting a reply leaves the version of the connection as it was.
    const int saved = fsutil_state().fsVersion;
    fsutil_state().fsVersion = version;
    Bytes out;
    for (const FileEntry& e : entries) (void)encodeEntry(out, e);
    fsutil_state().fsVersion = saved;
    return out;
}

using test::names;

// An "E" block carries the code high byte first, then one severity letter, then the text without
// length or terminator. Code 201 with 'S' becomes 0x00, 0xC9, 'S' and the text from the fourth
// byte on.
Bytes error_data(int code, char severity, std::string_view text) {
    Bytes data{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF),
               static_cast<std::uint8_t>(severity)};
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

Bytes progress(std::string_view text) {
    Bytes data{0, 50};
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

Bytes pattern_bytes(std::size_t n, unsigned seed) { return cfy::testing::random_bytes(n, seed); }

// The Conversion Status reports ask to stop at the n-th poll (counted from 1); 0 never.
int g_stop_at_poll = 0;
int g_polls = 0;
// The count goes up before the comparison, so the first poll is number 1 and a g_stop_at_poll of 0
// matches none. Because the test is for equality, one poll alone reports Stop and those after it
// return 0 again; the test of a progress message after Stop relies on that.
int stopping_poll(int) { return ++g_polls == g_stop_at_poll ? 1 : 0; }

// A poll that lets 300 ms pass between reports and notes the figures under the status
// lines as they stand.
platform::SimClock* g_clock = nullptr;
std::vector<std::string> g_amounts;
// Needs g_clock, which watch_the_bar points at the clock of the running test's environment, and an
// open Conversion Status dialog to read from. It returns 0, so a transfer watched this way is not
// stopped by its poll.
int noting_poll(int) {
    g_amounts.push_back(kit::kit_get_control_text(kit::kit_find_dialog(core::k_conversion_status_dialog), 15));
    g_clock->advance_ms(300);
    return 0;
}

bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Fixture with the PC side in `left` and the remote side in `right`. A test queues the remote's
// replies first, then issues a request; the scripted peer hands out one reply per block that
// arrives and keeps the block in `delivered`. The assertions read that record as a string of type
// letters: 1 log-on, 2 parameters, 9 path, 3 catalogue, 4 next volume, 5 open folder, < get, >
// put, R translate, D data, E error, 8 good-bye, and Y for "go on".
class RemoteFs : public ::testing::Test {
protected:
    // The poll counters are globals that outlive a test, so they are cleared here. The one drive
    // the PC side is given is the temporary directory `pc`, which is why files written there turn
    // up in left.catalogue once open_pc has run.
    void SetUp() override {
        test::begin_file_systems(stopping_poll, "secret");
        g_stop_at_poll = 0;
        g_polls = 0;
        platform::dos_set_drives({{3, pc.str(), platform::DriveKind::fixed}});
    }
    void TearDown() override { app::reset_file_systems(); }

    // Works on the one `right` request throughout a test, so the lists and the descriptor left by
    // one call are what the next call starts from, as in a real session.
    int request(std::int16_t op, std::int32_t arg = 0) {
        right.op = op;
        right.arg = arg;
        return remotefs_Request(right);
    }
    // Lists the directory as it is at this moment. A file has to be written before this call to
    // have an entry in left.catalogue, which the descriptors and the overwrite tests look names up
    // in.
    void open_pc() {
        left.op = FS_OPEN;
        localfs_Request(left);
        ASSERT_EQ(left.fsError, 0);
    }

    // The Conversion Status screen open, with a poll that notes its figures.
    void watch_the_bar() {
        // Call it before the request: noting_poll looks the dialog up by its id while the transfer
        // runs. It replaces stopping_poll, so g_stop_at_poll has no effect in a test that watches
        // the bar.
        ASSERT_TRUE(xfer::openConversionStatus());
        g_clock = &env.clock;
        g_amounts.clear();
        xfer::set_status_poll(noting_poll);
    }

    // ---- what the remote answers, in the order the PC's blocks arrive
    void reply(std::uint8_t type, const Bytes& data = {}) { peer->reply_with(type, data); }
    void reply(std::uint8_t type, std::string_view text) { peer->reply_with(type, bytes_of(text)); }
    // A catalogue with entries goes out as one "C" block and then "*"; an empty one is the "*" by
    // itself. The version has to be the one the remote announced in its "V" block, since the PC
    // decodes the records by that.
    void script_catalogue(int version, const std::vector<FileEntry>& catalogue) {
        if (!catalogue.empty()) reply('C', records(version, catalogue));
        reply('*');
    }
    void script_lists(int version, const std::vector<FileEntry>& path, const std::vector<FileEntry>& catalogue) {
        if (!path.empty()) reply('P', records(version, path));
        reply('*');
        script_catalogue(version, catalogue);
    }
    // Queues the answers in the order the PC asks: "Y" to the log-on, the parameters up to "*",
    // then path and catalogue. An empty `block` leaves the "B" parameter out, so the PC keeps
    // whatever block size it had.
    void script_open(int version = 512, std::string_view block = "512") {
        reply('Y');
        reply('M', "02");
        reply('V', std::to_string(version));
        if (!block.empty()) reply('B', block);
        reply('*');
        script_lists(version, remote_path, remote_catalogue);
    }
    // Clears the record of delivered blocks after connecting, so that types_sent and data_sent in
    // a test begin with the request the test is about and not with the log-on.
    void open_remote(int version = 512, std::string_view block = "512") {
        script_open(version, block);
        ASSERT_EQ(request(FS_OPEN), 0);
        peer->delivered.clear();
    }
    // The D blocks of a document in pieces of `block`, then "*".
    void script_document(const Bytes& document, std::size_t block) {
        // A document of 1300 bytes in blocks of 512 gives 512, 512 and 276, then "*". An empty
        // document skips the loop and leaves the "*" alone, which is how a file without contents
        // arrives.
        for (std::size_t at = 0; at < document.size(); at += block)
            reply('D', Bytes(document.begin() + static_cast<std::ptrdiff_t>(at),
                             document.begin() + static_cast<std::ptrdiff_t>(std::min(document.size(), at + block))));
        reply('*');
    }

    // A block that the peer refused and received again counts once here: the noisy-line tests
    // refuse the ">" and still expect a single one. Enquiries are not in this string; they are
    // counted in enqs_from_program.
    [[nodiscard]] std::string types_sent() const {
        std::string out;
        for (const test::WireFrame& f : peer->delivered) out += static_cast<char>(f.type);
        return out;
    }
    // Joins the data of the matching blocks in order without any mark between them. Two "E" blocks
    // thus read as one message written twice, and the pieces of a file read as the whole file.
    [[nodiscard]] Bytes data_sent(char type) const {
        Bytes out;
        for (const test::WireFrame& f : peer->delivered)
            if (f.type == type) out.insert(out.end(), f.data.begin(), f.data.end());
        return out;
    }
    [[nodiscard]] std::vector<std::size_t> piece_sizes() const {
        std::vector<std::size_t> out;
        for (const test::WireFrame& f : peer->delivered)
            if (f.type == 'D') out.push_back(f.data.size());
        return out;
    }

    // A descriptor for a file of the remote's catalogue fetched as a new PC file.
    TransferDescriptor& get_descriptor(const std::string& remote_name, const std::string& pc_name) {
        // Needs both sides opened first, since the source is looked up in right.catalogue and left
        // is the target. Call it again for each get: the request takes dstEntry and leaves it
        // null. It also sets the formats back to text, so a test that wants others has to set them
        // afterwards.
        d.srcFormat = k_text;
        d.dstFormat = k_text;
        d.pcKind = 1;
        d.srcEntry = findByName(right.catalogue, remote_name);
        d.dstEntry = new_entry(pc_name);
        d.localFs = &left;
        right.descriptor = &d;
        return d;
    }
    TransferDescriptor& put_descriptor(const std::string& pc_name, const std::string& remote_name) {
        // The mirror of get_descriptor: the source comes from left.catalogue, so open_pc must have
        // run since the file was written. Unlike a get, a put leaves dstEntry with the caller, and
        // the tests read it after the request.
        d.srcFormat = k_text;
        d.dstFormat = k_text;
        d.pcKind = 1;
        d.srcEntry = findByName(left.catalogue, pc_name);
        d.dstEntry = new_entry(remote_name);
        d.localFs = &left;
        right.descriptor = &d;
        return d;
    }
    // Fetches the remote's "Report", whose text is "new", as the PC file `pc_name`.
    void get_new_text_as(const std::string& pc_name) {
        // The lone "*" ends the wait for the remote's translation; the document with its own "*"
        // follows. Files that the get is meant to meet have to exist before this call, because
        // open_pc lists the directory in here.
        open_remote();
        open_pc();
        reply('*');
        script_document(bytes_of("new"), 512);
        get_descriptor("Report", pc_name);
        ASSERT_EQ(request(FS_GET_FILE), 0);
    }
    static std::unique_ptr<FileEntry> new_entry(const std::string& name) {
        return std::make_unique<FileEntry>(entry(KIND_FILE, 0, 0, name));
    }
    // Reads the directory itself and not left.catalogue, so a partial or temporary file that the
    // catalogue does not mention still shows up.
    [[nodiscard]] std::vector<std::string> pc_files() const { return cfy::testing::names_in(pc.path()); }

    test::TempCurrentDir cwd;
    test::LinkEnvironment env;
    // Built from env, so env has to stay declared above it: members are initialised in the order
    // of their declaration.
    std::unique_ptr<test::BlockPeer> peer = test::make_fake_peer(env);
    cfy::testing::TempDir pc;
    FsRequest left;
    FsRequest right;
    TransferDescriptor d;
    // The volume has id 2 and the folder "Letters" id 20, the numbers the folder tests ask for.
    // The volume's size is its free space, which opening a folder refreshes.
    std::vector<FileEntry> remote_path{entry(KIND_VOLUME, 2, 5000000, "Mac HD")};
    // The 1000 given as the size of "Report" is the total that the bar counts a get against,
    // whatever length the scripted document has.
    std::vector<FileEntry> remote_catalogue{entry(KIND_FOLDER, 20, 0, "Letters"), entry(KIND_FILE, 2, 300, "Notes"),
                                            entry(KIND_FILE, 2, 1000, "Report")};
};

// ---- connecting

TEST_F(RemoteFs, OpenStartsTheLinkLogsOnTakesTheParametersAndFetchesPathAndCatalogue) {
    reply('Y');
    reply('M', "02");
    reply('V', "0512");
    reply('B', "4096");
    reply('O', "S7 and more");
    reply('Q', "ignored");
    reply('*');
    script_lists(512, remote_path, remote_catalogue);
    ASSERT_EQ(request(FS_OPEN), 0);

    EXPECT_EQ(peer->enqs_from_program, 1);
    // Read it with the replies: "1" brings Y, "2" brings M, and five Y bring V, B, O, Q and "*".
    // Then "9" brings P and a Y its "*", and "3" brings C and a Y its "*". The unknown "Q"
    // parameter is acknowledged like the others and has no effect.
    EXPECT_EQ(types_sent(), "12YYYYY9Y3Y");
    EXPECT_EQ(peer->delivered[0].data, bytes_of("secret"));
    EXPECT_TRUE(peer->delivered[1].data.empty());
    EXPECT_EQ(fsutil_state().fsVersion, 512);
    EXPECT_EQ(remotefs_state().dataBlockSize, 4096);
    EXPECT_TRUE(remotefs_state().remote_s7);
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"Mac HD"}));
    // The tail pointer has to name the last element of its list at all times, since folders and
    // new files are appended there. With one volume on the path, first and tail are the same
    // entry.
    EXPECT_EQ(right.pathTail, right.path.first());
    EXPECT_EQ(right.path.first()->size, 5000000);
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Letters", "Notes", "Report"}));
    EXPECT_EQ(right.catalogueTail, right.catalogue.last());
    EXPECT_TRUE(right.volumes.empty());
    EXPECT_EQ(remotefs_state().linkError, 0);
}

// A connection after the line was lost (an adapter unplugged and plugged back) says that
// the port is open again, once.
TEST_F(RemoteFs, AConnectionAfterALostLineSaysThePortIsOpenAgain) {
    // The second round has no lost line behind it and must not log the message, which shows that
    // the line is written for a reconnection and not for any opening of the port.
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost);
        link::comport_state().lost_reason = lost ? "com1 (/dev/ttyUSB0): Input/output error" : "";
        reply('Y');
        reply('V', "0512");
        reply('*');
        script_lists(512, remote_path, remote_catalogue);
        ASSERT_EQ(request(FS_OPEN), 0);
        const std::string log = cfy::testing::read_text(diag::k_log_file_name);
        EXPECT_EQ(log.find("Port Opened Again-> com1") != std::string::npos, lost) << log;
        EXPECT_TRUE(link::comport_state().lost_reason.empty());
        (void)request(FS_CLOSE);
        // Without this the message of the first round would still be in the log when the second
        // round checks that it is absent.
        std::filesystem::remove(diag::k_log_file_name);
    }
}

TEST_F(RemoteFs, ParametersTheRemoteDoesNotSendKeepTheirValuesButS7IsClearedEachTime) {
    open_remote(512, "2048");
    remotefs_state().remote_s7 = true;
    ASSERT_EQ(request(FS_CLOSE), 0);
    script_open(1280, "");
    ASSERT_EQ(request(FS_OPEN), 0);
    // The second connection sends no "B", so the 2048 of the first one still holds after a close
    // in between. The version did come anew and is replaced. remote_s7 was set by hand before the
    // close and must be false after an opening that brings no "O".
    EXPECT_EQ(remotefs_state().dataBlockSize, 2048);
    EXPECT_EQ(fsutil_state().fsVersion, 1280);
    EXPECT_FALSE(remotefs_state().remote_s7);
    EXPECT_EQ(remotefs_block_bytes(), 2048);
}

TEST_F(RemoteFs, OptionsSetS7OnlyWhenTheyBeginWithIt) {
    struct Case {
        const char* options;
        bool s7;
    };
    // The match is on the first two characters, is case-sensitive and allows no leading blank:
    // "S7x" counts, while "s7" and " S7" do not. "S" covers options shorter than the prefix.
    for (const Case c : {Case{"S7", true}, Case{"S7x", true}, Case{"s7", false}, Case{"S6", false}, Case{"S", false},
                         Case{" S7", false}}) {
        SCOPED_TRACE(c.options);
        reply('Y');
        reply('V', "512");
        reply('O', c.options);
        reply('*');
        script_lists(512, remote_path, {});
        ASSERT_EQ(request(FS_OPEN), 0);
        EXPECT_EQ(remotefs_state().remote_s7, c.s7);
        ASSERT_EQ(request(FS_CLOSE), 0);
        EXPECT_FALSE(remotefs_state().remote_s7);
    }
}

TEST_F(RemoteFs, RecordBlocksYieldOneEntryPerRecordInEachVersion) {
    // Names of 5, 8 and 12 characters: 33 + 36 + 40 bytes in a text version, 85 in 1280.
    const std::vector<FileEntry> three{entry(KIND_FILE, 2, 10, "Alpha"), entry(KIND_FILE, 2, 20480, "Bravo123"),
                                       entry(KIND_FOLDER, 30, 0, "Charlie12345")};
    struct Case {
        int version;
        std::size_t block_bytes;
    };
    // In the three text versions a record is 28 bytes plus the name: 28 + 5, 28 + 8 and 28 + 12
    // make 109. In version 1280 the names take 25 of the 85 bytes, leaving 60 for the rest of the
    // three records.
    for (const Case c : {Case{512, 109}, Case{1024, 109}, Case{257, 109}, Case{1280, 85}}) {
        SCOPED_TRACE(c.version);
        const Bytes block = records(c.version, three);
        // The block is built with the program's own encoder, so a change made alike in encoder and
        // decoder would pass the round trip unnoticed. Fixing the size in bytes ties the layout to
        // known numbers.
        ASSERT_EQ(block.size(), c.block_bytes);
        reply('Y');
        reply('V', std::to_string(c.version));
        reply('*');
        reply('P', records(c.version, remote_path));
        reply('*');
        reply('C', block);
        reply('*');
        ASSERT_EQ(request(FS_OPEN), 0);
        EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Alpha", "Bravo123", "Charlie12345"}));
        EXPECT_EQ(right.catalogue.after(right.catalogue.first())->size, 20480);
        EXPECT_EQ(right.catalogueTail->id, 30);
        EXPECT_EQ(right.catalogueTail->kind, KIND_FOLDER);
        ASSERT_EQ(request(FS_CLOSE), 0);
    }
}

TEST_F(RemoteFs, CatalogueOfSeveralBlocksIsJoinedInOrder) {
    reply('Y');
    reply('V', "1280");
    reply('*');
    reply('P', records(1280, remote_path));
    reply('*');
    reply('C', records(1280, {entry(KIND_FILE, 2, 1, "one"), entry(KIND_FILE, 2, 2, "two")}));
    reply('C', records(1280, {entry(KIND_FILE, 2, 3, "three")}));
    reply('*');
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(right.catalogueTail->name, "three");
    // The two Y after "3" fetch the second "C" block and the closing "*". The "*" itself gets no
    // answer, because the PC's next request follows it directly.
    EXPECT_EQ(types_sent(), "12Y9Y3YY");
}

TEST_F(RemoteFs, AnEmptyCatalogueIsOneStar) {
    reply('Y');
    reply('V', "512");
    reply('*');
    script_lists(512, remote_path, {});
    ASSERT_EQ(request(FS_OPEN), 0);
    EXPECT_TRUE(right.catalogue.empty());
    EXPECT_EQ(right.catalogueTail, nullptr);
    // Nothing follows the "3": its first answer is already the "*" that ends the list, and a "*"
    // that ends a list is not acknowledged.
    EXPECT_EQ(types_sent(), "12Y9Y3");
}

TEST_F(RemoteFs, AnUnknownRecordVersionFailsTheFirstRecordWith158AndReleasesWithoutGoodBye) {
    struct Case {
        const char* version;  // nullptr: the remote never names one
    };
    for (const Case c : {Case{"300"}, Case{nullptr}}) {
        SCOPED_TRACE(c.version ? c.version : "none");
        // Forgets the version of the round before. The case with no "V" block is meant to run with
        // no version known at all, and the state would otherwise carry one over.
        fsutil_reset();
        reply('Y');
        if (c.version) reply('V', c.version);
        reply('*');
        reply('P', records(512, remote_path));
        EXPECT_EQ(request(FS_OPEN), 158);
        EXPECT_EQ(types_sent().find('8'), std::string::npos);
        // The failure releases the link but is not latched, so the next round can connect again
        // without a reset of the module.
        EXPECT_EQ(remotefs_state().linkError, 0);
        EXPECT_FALSE(env.line->port_open);
        EXPECT_TRUE(right.path.empty());
        peer->delivered.clear();
    }
}

TEST_F(RemoteFs, LogOnAnsweredOtherThanYesIs113AndSaysGoodBye) {
    for (const std::uint8_t answer : {std::uint8_t{'N'}, std::uint8_t{'E'}}) {
        SCOPED_TRACE(answer);
        // The "N" carries no data, so 113 has to come from the PC itself; the "E" brings the same
        // code from the remote. Both must end alike, with a good-bye although no log-on took
        // place.
        reply(answer, answer == 'E' ? error_data(113, 'S', "Logon Rejected") : Bytes{});
        EXPECT_EQ(request(FS_OPEN), 113);
        EXPECT_EQ(diag::error_state().errorNo, 113);
        EXPECT_EQ(types_sent(), "18");
        EXPECT_FALSE(env.line->port_open);
        EXPECT_EQ(remotefs_state().linkError, 0);
        peer->delivered.clear();
    }
}

TEST_F(RemoteFs, NoAnswerToTenEnquiriesIsFatal106) {
    peer->answer_enq = false;
    EXPECT_EQ(request(FS_OPEN), 106);
    EXPECT_EQ(peer->enqs_from_program, 10);
    EXPECT_EQ(remotefs_state().linkError, 106);
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(RemoteFs, AModemFailureIsFatalWhateverItsOwnSeverity) {
    core::settings().via = core::Via::modem;
    core::settings().dial = static_cast<core::Dial>(9);  // no such dialling method: 123, a serious error
    EXPECT_EQ(request(FS_OPEN), 123);
    // The same severity sent by the remote would release the link without latching anything. Here
    // the code is latched because the connection could not be made, and no enquiry has gone out
    // since the dialling comes before the link start.
    EXPECT_EQ(remotefs_state().linkError, 123);
    EXPECT_EQ(peer->enqs_from_program, 0);
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(RemoteFs, AfterAFatalFailureRequestsReturnTheLatchedCodeUntilTheNextOpen) {
    env.line->open_results = {platform::k_comm_unavailable, platform::k_comm_unavailable};
    EXPECT_EQ(request(FS_OPEN), 124);
    EXPECT_EQ(remotefs_state().linkError, 124);
    const int opens = env.line->opens;

    // FS_RELEASE is in the list on purpose: unlike FS_CLOSE it returns the latched code too. The
    // count of port openings and the empty line show that none of these requests tries to connect
    // again.
    for (const std::int16_t op : {FS_OPEN_FOLDER, FS_NEXT_VOLUME, FS_GET_FILE, FS_RELEASE}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(request(op, 2), 124);
    }
    EXPECT_EQ(env.line->opens, opens);
    EXPECT_TRUE(env.line->sent().empty());

    EXPECT_EQ(request(FS_CLOSE), 0);  // allowed, and no good-bye
    EXPECT_TRUE(env.line->sent().empty());
    // Closing returns 0 but leaves the latch in place. It is the next FS_OPEN that clears it, as
    // the lines below show.
    EXPECT_EQ(remotefs_state().linkError, 124);

    script_open();
    EXPECT_EQ(request(FS_OPEN), 0);
    EXPECT_EQ(remotefs_state().linkError, 0);
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Letters", "Notes", "Report"}));
}

TEST_F(RemoteFs, CloseSaysGoodByeAndReleasesEverything) {
    open_remote();
    remotefs_state().remote_s7 = true;
    EXPECT_EQ(request(FS_CLOSE), 0);
    EXPECT_EQ(types_sent(), "8");
    EXPECT_TRUE(right.path.empty());
    // The tail pointers have to be cleared together with the lists, or they would point at
    // released entries.
    EXPECT_EQ(right.pathTail, nullptr);
    EXPECT_TRUE(right.catalogue.empty());
    EXPECT_EQ(right.catalogueTail, nullptr);
    EXPECT_FALSE(remotefs_state().remote_s7);
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(RemoteFs, ReleaseDropsTheLinkWithoutGoodBye) {
    open_remote();
    EXPECT_EQ(request(FS_RELEASE), 0);
    EXPECT_TRUE(peer->delivered.empty());
    EXPECT_TRUE(right.catalogue.empty());
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(RemoteFs, ReservedOperations) {
    open_remote();
    for (const std::int16_t op : {3, 4, 7, 11, 12, 13, 14}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(request(op), 0);
    }
    EXPECT_TRUE(peer->delivered.empty());
    EXPECT_TRUE(env.line->port_open);
    // Operation 8 differs from the reserved numbers above: it fails with 102, drops the line
    // without a good-bye and releases the lists. Operation 9 then meets a released link and still
    // gives 102, not the 121 that real operations get there.
    EXPECT_EQ(request(8), 102);
    EXPECT_TRUE(peer->delivered.empty());
    EXPECT_FALSE(env.line->port_open);
    EXPECT_TRUE(right.catalogue.empty());
    EXPECT_EQ(request(9), 102);
}

TEST_F(RemoteFs, RequestsOnAReleasedLinkFailAtOnceWithoutTouchingTheLine) {
    open_remote();
    ASSERT_EQ(request(FS_RELEASE), 0);
    const std::int64_t start = env.now_ms();
    // The log-on of open_remote is still in the record of sent bytes; it is cleared so that an
    // empty record proves these requests silent. The unchanged clock proves that they did not wait
    // either.
    env.line->clear_sent();
    for (const std::int16_t op : {FS_NEXT_VOLUME, FS_OPEN_FOLDER, FS_GET_FILE, FS_PUT_FILE, FS_TRANSLATE}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(request(op), 121);
    }
    EXPECT_TRUE(env.line->sent().empty());
    EXPECT_EQ(env.now_ms(), start);
}

TEST_F(RemoteFs, TheModemConnectionDialogIsClosedAtTheEndOfARequest) {
    peer->answer_enq = false;
    link::conndlg_open();
    ASSERT_TRUE(link::conndlg_is_open());
    EXPECT_EQ(request(FS_OPEN), 106);
    EXPECT_FALSE(link::conndlg_is_open());
}

// ---- remote errors and restarts

TEST_F(RemoteFs, AnErrorFromTheRemoteUnwindsWithItsSeverity) {
    // The three ways to unwind: a warning (W) keeps the line and the lists; a serious error (S)
    // says good-bye with "8" and releases the line; a fatal one (F) releases it without a good-bye
    // and latches its code for later requests.
    struct Case {
        char letter;
        bool line_stays;
        bool good_bye;
        int latched;
    };
    for (const Case c : {Case{'W', true, false, 0}, Case{'S', false, true, 0}, Case{'F', false, false, 201}}) {
        SCOPED_TRACE(c.letter);
        open_remote();
        reply('E', error_data(201, c.letter, "No %s here %d%n"));
        EXPECT_EQ(request(FS_NEXT_VOLUME), 201);
        EXPECT_EQ(diag::error_state().error_Text, "No %s here %d%n") << "kept as it came, never used as a format";
        EXPECT_EQ(types_sent(), c.good_bye ? "48" : "4");
        EXPECT_EQ(env.line->port_open, c.line_stays);
        EXPECT_EQ(remotefs_state().linkError, c.latched);
        if (c.line_stays) {
            EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Letters", "Notes", "Report"}));
        }
        (void)request(FS_RELEASE);
        // The latch left by the fatal case outlives FS_RELEASE, so the module is reset before the
        // round ends.
        remotefs_reset();
    }
}

TEST_F(RemoteFs, TheTraceNamesThisModuleAtTheRaiseAndTheCatchAndNeverShowsThePassword) {
    // Capturing starts before the connection is made, so that the log-on block with the password
    // falls inside the trace that is searched for it.
    test::TraceCapture trace;
    open_remote();
    reply('E', error_data(201, 'S', "Gone"));
    EXPECT_EQ(request(FS_NEXT_VOLUME), 201);
    const std::string text = trace.finish();
    for (const char* record :
         {"Remote Error 201:2:Gone", "LongJump:<longjmp from 'remotefs'", "SetJump:<Return to setjmp in 'remotefs'",
          "Int:<errorNo = 201>", "Int:<theFS->fsError = 201>", "Int:<theFS->fsError = 0>"}) {
        EXPECT_NE(text.find(record), std::string::npos) << record;
    }
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

// The trace names a site by a number that stays when the code around it moves: a reader
// of an old trace finds the same place.
TEST_F(RemoteFs, TheTraceNamesTheSameSitesAsEver) {
    test::TraceCapture trace;
    open_remote();
    reply('E', error_data(201, 'S', "Gone"));
    EXPECT_EQ(request(FS_NEXT_VOLUME), 201);
    const std::string text = trace.finish();
    for (const char* record : {"LongJump:<longjmp from 'remotefs', line: 228, error = 2>",
                               "SetJump:<Return to setjmp in 'remotefs', line: 646, value = 2>"}) {
        EXPECT_NE(text.find(record), std::string::npos) << record << "\n" << text;
    }
}

TEST_F(RemoteFs, AnErrorWithoutCodeOrKnownSeverityStillFailsTheRequest) {
    open_remote();
    // Clears the last error so that 119 cannot be one left from before. A code of 0 would read as
    // success to the caller, so the request has to report a code of its own in its place.
    diag::errors_reset();
    reply('E', error_data(0, '?', "odd"));
    EXPECT_EQ(request(FS_NEXT_VOLUME), 119);
    EXPECT_EQ(types_sent(), "48") << "no known severity counts as serious";
}

TEST_F(RemoteFs, ARestartOfTheLinkByTheRemoteEndsTheRequestWithValue4) {
    open_remote();
    reply('%', progress("working"));
    get_descriptor("Report", "REPORT.TXT");
    // A bare enquiry byte, which starts a link, arrives 60 seconds into the translation wait. One
    // receive lasts about 110 seconds, so the byte falls inside the receive that follows the Y to
    // the progress report. The request ends with the value 4, and nothing is latched.
    env.line->deliver(Bytes{0x05}, env.now_ms() + 60000);
    EXPECT_EQ(request(FS_GET_FILE), 4);
    EXPECT_EQ(remotefs_state().linkError, 0);
    EXPECT_FALSE(env.line->port_open);
    EXPECT_EQ(types_sent(), "<Y");
}

// ---- volumes and folders

TEST_F(RemoteFs, NextVolumeAsksTheRemoteThenFetchesTheNewPathAndCatalogue) {
    open_remote();
    reply('Y');
    script_lists(512, {entry(KIND_VOLUME, 2, 777, "Backup")}, {entry(KIND_FILE, 2, 5, "Old")});
    ASSERT_EQ(request(FS_NEXT_VOLUME), 0);
    EXPECT_EQ(types_sent(), "49Y3Y");
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"Backup"}));
    EXPECT_EQ(right.pathTail, right.path.first());
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Old"}));
}

TEST_F(RemoteFs, OpenFolderDescendsIntoAListedFolderAndUpToTheRootRefreshingItsFreeSpace) {
    open_remote();
    reply('Y', "00123456");
    script_catalogue(512, {entry(KIND_FILE, 20, 9, "Dear John")});
    ASSERT_EQ(request(FS_OPEN_FOLDER, 20), 0);
    // No "9" is sent: the PC works out the new path itself by appending the listed folder, and
    // asks for the catalogue alone. The digits in the "Y" answer are the free space and replace
    // the size of the volume at the head of the path.
    EXPECT_EQ(types_sent(), "53Y");
    // The id travels as decimal text padded to four digits, so folder 20 is "0020".
    EXPECT_EQ(peer->delivered[0].data, bytes_of("0020"));
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"Mac HD", "Letters"}));
    EXPECT_EQ(right.pathTail->id, 20);
    EXPECT_EQ(right.pathTail->kind, KIND_FOLDER);
    EXPECT_EQ(right.path.first()->size, 123456);
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Dear John"}));

    peer->delivered.clear();
    reply('Y', "99000000");
    script_catalogue(512, remote_catalogue);
    // Id 2 is on the path and not in the catalogue, so the path is cut back to that entry instead
    // of growing. The tail has to move back to the volume along with it.
    ASSERT_EQ(request(FS_OPEN_FOLDER, 2), 0);
    EXPECT_EQ(peer->delivered[0].data, bytes_of("0002"));
    EXPECT_EQ(names(right.path), (std::vector<std::string>{"Mac HD"}));
    EXPECT_EQ(right.pathTail, right.path.first());
    EXPECT_EQ(right.path.first()->size, 99000000);
    EXPECT_EQ(names(right.catalogue), (std::vector<std::string>{"Letters", "Notes", "Report"}));
}

TEST_F(RemoteFs, OpenFolderWithAnIdOnNeitherListIs114AndDisconnects) {
    open_remote();
    for (const std::int32_t id : {99, 12345}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(request(FS_OPEN_FOLDER, id), 114);
        // The id is checked against the catalogue and the path before anything is sent, so no "5"
        // goes out and the good-bye is the one block the remote sees. The connection is gone
        // afterwards, hence the new open_remote in each round.
        EXPECT_EQ(types_sent(), "8");
        EXPECT_FALSE(env.line->port_open);
        peer->delivered.clear();
        open_remote();
    }
}

TEST_F(RemoteFs, OpenFolderRefusedByTheRemote) {
    open_remote();
    reply('E', error_data(204, 'W', "The Folder does not exist"));
    EXPECT_EQ(request(FS_OPEN_FOLDER, 20), 204);
    EXPECT_EQ(types_sent(), "5");
    EXPECT_TRUE(env.line->port_open);
}

// ---- fetching a file

TEST_F(RemoteFs, GetRelaysProgressAndWritesTheFileInBlocks) {
    open_remote(512, "512");
    open_pc();
    const Bytes document = pattern_bytes(1300, 7);
    reply('%', progress("50%"));
    reply('*');
    script_document(document, 512);
    get_descriptor("Report", "REPORT.TXT");
    // The formats and the kind are set after get_descriptor, which would overwrite them. Three
    // different values make a mix-up of fields in the header visible.
    d.srcFormat = 41;
    d.dstFormat = 112;
    d.pcKind = 3;
    ASSERT_EQ(request(FS_GET_FILE), 0);
    EXPECT_EQ(d.dstEntry, nullptr) << "the request took the entry";

    // "<" brings the progress report and a Y its "*"; four more Y bring the three data blocks
    // (512, 512, 276) and the closing "*". The sixth Y acknowledges that last "*", which gets no
    // reply of its own.
    EXPECT_EQ(types_sent(), "<YYYYYY");
    // Four 16-bit numbers, high byte first, then the record of the source entry. The second, third
    // and fourth are srcFormat, dstFormat and pcKind.
    Bytes header{0, 2, 0, 41, 0, 112, 0, 3};
    const Bytes record = records(512, {entry(KIND_FILE, 2, 1000, "Report")});
    header.insert(header.end(), record.begin(), record.end());
    EXPECT_EQ(peer->delivered[0].data, header);
    EXPECT_EQ(cfy::testing::read_file(pc.path() / "REPORT.TXT"), document);
    EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"REPORT.TXT"}));
    EXPECT_EQ(left.catalogue.first()->size, 1300);
    EXPECT_EQ(pc_files(), (std::vector<std::string>{"REPORT.TXT"}));
}

// Without a screen nothing is shown and nothing stops the transfer: the poll that would
// stop at once is never asked, and the remote's progress is answered "Y".
TEST_F(RemoteFs, WithoutAScreenAGetRunsToItsEndUnshown) {
    transfer_screen() = TransferScreen{};
    open_remote(512, "512");
    open_pc();
    // The dialog is open and could be found by its id. That its two controls stay unchanged shows
    // that the transfer writes through transfer_screen() and not straight to the dialog.
    ASSERT_TRUE(xfer::openConversionStatus());
    const kit::WindowId screen = kit::kit_find_dialog(core::k_conversion_status_dialog);
    const auto shown = [screen] {
        return std::vector<std::string>{kit::kit_get_control_text(screen, 9), kit::kit_get_control_text(screen, 14)};
    };
    const std::vector<std::string> before = shown();  // status line 1 and the bar
    g_stop_at_poll = 1;
    const Bytes document = pattern_bytes(1300, 7);
    reply('%', progress("50%"));
    reply('*');
    script_document(document, 512);
    get_descriptor("Report", "REPORT.TXT");
    ASSERT_EQ(request(FS_GET_FILE), 0);
    EXPECT_EQ(types_sent(), "<YYYYYY");
    EXPECT_EQ(cfy::testing::read_file(pc.path() / "REPORT.TXT"), document);
    EXPECT_EQ(g_polls, 0);
    EXPECT_EQ(shown(), before);
}

TEST_F(RemoteFs, TheBarCountsAGetAgainstTheRemotesSize) {
    open_remote(512, "512");
    open_pc();
    watch_the_bar();
    reply('*');
    // Has the same 1000 bytes as the catalogue gives for "Report", so the count can reach its
    // total. In blocks of 250 the half-way figure of 500 is there after the second.
    script_document(pattern_bytes(1000, 3), 250);
    get_descriptor("Report", "REPORT.TXT");
    ASSERT_EQ(request(FS_GET_FILE), 0);
    EXPECT_TRUE(any_contains(g_amounts, "500 of 1,000 bytes"));
    EXPECT_TRUE(any_contains(g_amounts, "1,000 of 1,000 bytes"));
}

TEST_F(RemoteFs, GetOfANameThatExistsOverwritesItAndKeepsOneEntry) {
    cfy::testing::write_file(pc.path() / "A.TXT", "first");
    cfy::testing::write_file(pc.path() / "REPORT.TXT", "old contents");
    cfy::testing::write_file(pc.path() / "Z.TXT", "last");
    // Asked for in lower case, the name is matched to REPORT.TXT regardless of case. The file on
    // disk keeps its own spelling, and its entry keeps its place in the middle while its size
    // becomes the 3 bytes of "new".
    get_new_text_as("report.txt");
    EXPECT_EQ(cfy::testing::read_text(pc.path() / "REPORT.TXT"), "new");
    EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"A.TXT", "REPORT.TXT", "Z.TXT"}));
    EXPECT_EQ(findByName(left.catalogue, "REPORT.TXT")->size, 3);
    EXPECT_EQ(pc_files(), (std::vector<std::string>{"A.TXT", "REPORT.TXT", "Z.TXT"}));
}

TEST_F(RemoteFs, GetOverANameThatDiffersFromAnotherOnlyInCaseOverwritesThatOneAlone) {
    // With both spellings present, the exact match has to win over the match that ignores case.
    // The test needs a host file system that tells the two names apart.
    cfy::testing::write_file(pc.path() / "REPORT.TXT", "upper");
    cfy::testing::write_file(pc.path() / "report.txt", "lower");
    get_new_text_as("report.txt");
    EXPECT_EQ(cfy::testing::read_text(pc.path() / "report.txt"), "new");
    EXPECT_EQ(cfy::testing::read_text(pc.path() / "REPORT.TXT"), "upper");
    EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"REPORT.TXT", "report.txt"}));
}

TEST_F(RemoteFs, GetOfANewNameAddsItAtTheEndOfTheCatalogue) {
    cfy::testing::write_file(pc.path() / "a.txt", "first");
    open_remote();
    open_pc();
    reply('*');
    // An empty document is a lone "*", so the remote sends two in a row: one to end the
    // translation wait and one to end the file. That accounts for "<YY", and a file of length 0
    // must still be created.
    script_document({}, 512);
    get_descriptor("Notes", "NOTES.TXT");
    ASSERT_EQ(request(FS_GET_FILE), 0);
    EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"a.txt", "NOTES.TXT"}));
    EXPECT_EQ(left.catalogueTail->name, "NOTES.TXT");
    EXPECT_TRUE(cfy::testing::read_file(pc.path() / "NOTES.TXT").empty());
    EXPECT_EQ(types_sent(), "<YY");
}

// A failed fetch over an earlier file of the same name, and over a new name.
class FailedGet : public RemoteFs {
protected:
    // The file is written before open_pc so that it has an entry, of 16 bytes for "the earlier
    // file", when the fetch starts. Both sides are open when a test body begins.
    void SetUp() override {
        RemoteFs::SetUp();
        cfy::testing::write_file(pc.path() / "REPORT.TXT", "the earlier file");
        open_remote();
        open_pc();
    }
    // Looks at three things that could disagree after a failure: the contents of the earlier file,
    // the names on disk and the catalogue. `overwrite` merely labels the message; the expectations
    // are the same for both names.
    void expect_nothing_lost(bool overwrite) {
        EXPECT_EQ(cfy::testing::read_text(pc.path() / "REPORT.TXT"), "the earlier file");
        EXPECT_EQ(pc_files(), (std::vector<std::string>{"REPORT.TXT"})) << "no partial or temporary file";
        EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"REPORT.TXT"}));
        EXPECT_EQ(findByName(left.catalogue, "REPORT.TXT")->size, 16) << (overwrite ? "overwrite" : "new name");
    }
};

TEST_F(FailedGet, StoppedFromTheStatusScreenTellsTheRemoteTwiceAndKeepsTheLink) {
    for (const char* name : {"REPORT.TXT", "NEW.TXT"}) {
        SCOPED_TRACE(name);
        peer->delivered.clear();
        g_polls = 0;
        g_stop_at_poll = 2;  // the report of the second block
        reply('*');
        reply('D', pattern_bytes(512, 1));
        reply('D', pattern_bytes(512, 2));
        get_descriptor("Report", name);
        EXPECT_EQ(request(FS_GET_FILE), 105);
        expect_nothing_lost(std::string(name) == "REPORT.TXT");
        // "<" brings the "*", and two Y bring the two data blocks. The poll for the second block
        // reports Stop, so an "E" goes out in place of the third Y, followed by another.
        EXPECT_EQ(types_sent(), "<YYEE");
        Bytes twice = core::error_message(105);
        // The second half is inserted from a copy because a vector must not insert a range of its
        // own elements: growing it would invalidate the iterators being read.
        const Bytes once = twice;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(data_sent('E'), twice);
        EXPECT_TRUE(env.line->port_open);
        EXPECT_EQ(remotefs_state().linkError, 0);

        // The link is still up: the next exchange works.
        g_stop_at_poll = 0;
        reply('Y');
        script_lists(512, remote_path, remote_catalogue);
        EXPECT_EQ(request(FS_NEXT_VOLUME), 0);
    }
}

TEST_F(FailedGet, ADeadLineIsFatalAndLeavesTheEarlierFile) {
    struct Case {
        const char* what;
        int expected;
    };
    for (const Case c : {Case{"silent after the first block", 120}, Case{"acknowledgements stop", 106}}) {
        SCOPED_TRACE(c.what);
        reply('*');
        reply('D', pattern_bytes(512, 2));
        get_descriptor("Report", "REPORT.TXT");
        if (c.expected == 106) {
            // Once the first block is out, nothing the PC sends is acknowledged.
            const std::size_t answered = peer->frames.size() + 2;
            // Takes the place of the line's hook and still feeds the peer, until two more frames
            // have come in. From then on the peer ignores what it gets, so the Y for the data
            // block is repeated without an answer until the PC gives up with 106.
            env.line->on_sent = [p = peer.get(), answered](std::span<const std::uint8_t> bytes) {
                p->feed(bytes);
                if (p->frames.size() >= answered) p->ignore_blocks = 1000;
            };
        }
        EXPECT_EQ(request(FS_GET_FILE), c.expected);
        expect_nothing_lost(true);
        EXPECT_EQ(remotefs_state().linkError, c.expected);
        EXPECT_FALSE(env.line->port_open);

        // Latched: nothing touches the line and there is no good-bye; then a new
        // connection works.
        env.line->clear_sent();
        EXPECT_EQ(request(FS_OPEN_FOLDER, 2), c.expected);
        EXPECT_TRUE(env.line->sent().empty());
        EXPECT_EQ(request(FS_CLOSE), 0);
        EXPECT_TRUE(env.line->sent().empty());
        // The old peer stands in the middle of a broken exchange and, in the second case, ignores
        // blocks. A new one starts clean for the connection that has to succeed.
        peer = test::make_fake_peer(env);
        open_remote();
        EXPECT_EQ(remotefs_state().linkError, 0);
    }
}

TEST_F(FailedGet, ABadBlockTypeIs119AndDisconnects) {
    reply('*');
    reply('D', bytes_of("part"));
    reply('Q', bytes_of("what?"));
    get_descriptor("Report", "REPORT.TXT");
    EXPECT_EQ(request(FS_GET_FILE), 119);
    expect_nothing_lost(true);
    // The "Q" block is not acknowledged. The PC answers it with the good-bye, since a block type
    // that has no place here counts as a serious error.
    EXPECT_EQ(types_sent(), "<YY8");
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(FailedGet, AnErrorInPlaceOfDataKeepsTheLinkForAWarning) {
    reply('*');
    reply('D', bytes_of("part"));
    reply('E', error_data(208, 'W', "The %s Document is Damaged"));
    get_descriptor("Report", "NEW.TXT");
    EXPECT_EQ(request(FS_GET_FILE), 208);
    expect_nothing_lost(false);
    EXPECT_EQ(diag::error_state().error_Text, "The %s Document is Damaged");
    EXPECT_TRUE(env.line->port_open);
}

TEST_F(FailedGet, AFileThatCannotBeCreatedIsReportedToTheRemoteAs116) {
    fsys::create_directory(pc.path() / "FOLDER");
    // The set-up listed the directory before FOLDER existed. Clearing the lists and opening again
    // gives the catalogue the folder's entry, which the checks at the end expect to find unharmed.
    left.clear_lists();
    open_pc();
    reply('*');
    get_descriptor("Report", "folder");
    EXPECT_EQ(request(FS_GET_FILE), 116);
    // The file is created when the remote's "*" has ended the translation wait, so the failure is
    // told in place of the Y that would ask for the first data block.
    EXPECT_EQ(types_sent(), "<E");
    EXPECT_EQ(data_sent('E'), core::error_message(116));
    EXPECT_TRUE(env.line->port_open);
    std::vector<std::string> listed = names(left.catalogue);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"FOLDER", "REPORT.TXT"}));
}

TEST_F(FailedGet, AWriteFailureReachesTheRemoteAtTheNextAcknowledgement) {
    platform::dos_syscalls().write = [](int, const void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    reply('*');
    // These bytes make 33 blocks: 32 full ones, which are exactly the 16384 bytes of one buffer,
    // and one of 100. With a shorter document the failed write would come at the end of the file
    // and not between two blocks.
    script_document(pattern_bytes(16384 + 100, 4), 512);
    get_descriptor("Report", "REPORT.TXT");
    const int result = request(FS_GET_FILE);
    // The table of system calls is shared by the whole program, so the real write goes back
    // directly after the request, before anything else might write a file.
    platform::dos_syscalls().write = platform::real_dos_syscalls().write;
    EXPECT_EQ(result, 125);
    expect_nothing_lost(true);
    // 32 blocks fill the buffer, whose write fails: the 33rd block is answered "E".
    EXPECT_EQ(types_sent(), "<" + std::string(1 + 32, 'Y') + "E");
    EXPECT_EQ(data_sent('E'), core::error_message(result));
}

// ---- the translation wait

TEST_F(RemoteFs, AProgressMessageAfterStopIsAnsweredNoAndTheWaitGoesOn) {
    open_remote();
    open_pc();
    g_stop_at_poll = 1;
    reply('%', progress("10%"));
    reply('%', progress("20%"));
    reply('E', error_data(103, 'W', "Cancelled from Remote System"));
    get_descriptor("Report", "REPORT.TXT");
    EXPECT_EQ(request(FS_GET_FILE), 103);
    // The first report falls on the poll that stops and is answered "N"; the second poll returns
    // 0, so the next report gets a "Y" again. The get ends with the remote's own error 103 and not
    // with the PC's code for a stop.
    EXPECT_EQ(types_sent(), "<NY");
    EXPECT_TRUE(env.line->port_open);
    EXPECT_TRUE(pc_files().empty());
}

TEST_F(RemoteFs, TenFailedReceivesInTheTranslationWaitGiveNothingAndTheEleventhUnwinds) {
    open_remote();
    open_pc();
    get_descriptor("Report", "REPORT.TXT");
    const int received_before = diag::block_stats().received;
    const std::int64_t start = env.now_ms();
    EXPECT_EQ(request(FS_GET_FILE), 120);
    EXPECT_EQ(diag::block_stats().received - received_before, 11);
    EXPECT_GE(env.now_ms() - start, 11 * 10 * k_receive_attempt_ms);
    EXPECT_EQ(remotefs_state().linkError, 120);
}

TEST_F(RemoteFs, EveryProgressMessageRenewsTheTenTries) {
    open_remote();
    open_pc();
    get_descriptor("Report", "REPORT.TXT");
    // A "%" after nine failed receives: the count starts again from ten.
    const std::int64_t at = env.now_ms() + 9 * 10 * k_receive_attempt_ms + 1000;
    // The peer speaks only in answer to a block and the PC is silent here, so the report is laid
    // on the line by hand under the peer's sequence number. The number is then moved on, as it
    // would be after a reply.
    env.line->deliver(test::wire_block(static_cast<std::uint8_t>(peer->send_seq), '%', progress("late")), at);
    peer->send_seq = link::next_sequence(peer->send_seq);
    const int received_before = diag::block_stats().received;
    EXPECT_EQ(request(FS_GET_FILE), 120);
    // Nine receives fail, one brings the report, and then the count starts afresh: ten more are
    // allowed to fail and the eleventh unwinds, 21 in all.
    EXPECT_EQ(diag::block_stats().received - received_before, 9 + 1 + 11);
    EXPECT_EQ(types_sent(), "<Y");
}

// ---- sending a file

class Put : public RemoteFs {
protected:
    // Writes the file but opens neither side, because the tests want different record versions and
    // block sizes. A test that changes `document` has to write the file again before open_pc.
    void SetUp() override {
        RemoteFs::SetUp();
        cfy::testing::write_file(pc.path() / "LETTER.TXT", document);
    }
    void script_accepted_put() {
        reply('Y');
        // Rounds up, so that a shorter last piece gets its Y too: (1300 + 511) / 512 is 3. `block`
        // has to agree with the size the remote was scripted to announce, or the replies fall out
        // of step with the pieces.
        const std::size_t pieces = (document.size() + block - 1) / block;
        for (std::size_t i = 0; i < pieces; ++i) reply('Y');
        reply('%', progress("99%"));
        reply('*');
    }
    Bytes document = pattern_bytes(1300, 9);
    std::size_t block = 512;
};

TEST_F(Put, SendsTheHeaderTheEntryAndTheFileInPiecesOfTheBlockSize) {
    open_remote(1280, "512");
    open_pc();
    script_accepted_put();
    put_descriptor("LETTER.TXT", "Letter");
    d.dstFormat = k_rtf;
    d.dstEntry->type = {'R', 'T', 'F', ' '};
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_NE(d.dstEntry, nullptr) << "the entry stays with the caller";
    // The "*" after the three pieces ends the file. It brings the progress report, and the Y to
    // that brings the remote's "*". Unlike the end of a get, this last "*" is not acknowledged.
    EXPECT_EQ(types_sent(), ">DDD*Y");
    Bytes header{0, 2, 0, 41, 0, 112, 0, 1};
    FileEntry sent = *d.dstEntry;
    const Bytes record = records(1280, {sent});
    header.insert(header.end(), record.begin(), record.end());
    EXPECT_EQ(peer->delivered[0].data, header);
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{512, 512, 276}));
    EXPECT_EQ(data_sent('D'), document);
    EXPECT_EQ(left.catalogueTail->name, "LETTER.TXT");
}

TEST_F(Put, TheBarCountsAgainstTheLocalSize) {
    open_remote(1280, "512");
    open_pc();
    watch_the_bar();
    script_accepted_put();
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_TRUE(any_contains(g_amounts, "1,024 of 1,300 bytes"));
    EXPECT_TRUE(any_contains(g_amounts, "1,300 of 1,300 bytes"));
}

TEST_F(Put, WithoutABlockSizeFromTheRemoteThePiecesHaveTheDefaultSize) {
    open_remote(512, "");
    open_pc();
    script_accepted_put();
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    // A value of 0 means that no remote has named a size. It stays 0 in the state, and the default
    // of 512 is applied when the file is cut into pieces.
    EXPECT_EQ(remotefs_state().dataBlockSize, 0);
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{512, 512, 276}));
}

TEST_F(Put, PiecesNeverCrossA16KiBRead) {
    document = pattern_bytes(16384 * 2 + 100, 5);
    cfy::testing::write_file(pc.path() / "LETTER.TXT", document);
    block = 5000;
    open_remote(512, "5000");
    open_pc();
    reply('Y');
    // The file is read 16384 bytes at a time and each read is cut up separately: 3 * 5000 + 1384,
    // the same again, then the remaining 100. That makes nine pieces, where cutting the 32868
    // bytes straight through would give seven.
    for (int i = 0; i < 9; ++i) reply('Y');
    reply('*');
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{5000, 5000, 5000, 1384, 5000, 5000, 5000, 1384, 100}));
    EXPECT_EQ(data_sent('D'), document);
}

TEST_F(Put, TheFileSentIsTheOneChosenWhenAnotherDiffersOnlyInCase) {
    cfy::testing::write_file(pc.path() / "letter.txt", "lower");
    document = bytes_of("lower");
    open_remote();
    open_pc();
    script_accepted_put();
    put_descriptor("LETTER.TXT", "Letter");
    // put_descriptor looks the name up without insisting on its case, so the entry is replaced by
    // the one with exactly this spelling. The request must then open that file and not the first
    // one that matches loosely.
    d.srcEntry = xfer::find_exact_name(left.catalogue, "letter.txt");
    ASSERT_NE(d.srcEntry, nullptr);
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(data_sent('D'), bytes_of("lower"));
}

TEST_F(Put, ASourceMissingFromTheCatalogueIs111ToldToTheRemote) {
    open_remote();
    open_pc();
    put_descriptor("LETTER.TXT", "Letter");
    FileEntry ghost = entry(KIND_FILE, 0, 0, "GHOST.TXT");
    d.srcEntry = &ghost;
    EXPECT_EQ(request(FS_PUT_FILE), 111);
    // The check comes before the ">" is sent, so the remote hears of the failure without having
    // seen a request. The good-bye follows because the error is a serious one.
    EXPECT_EQ(types_sent(), "E8");
    EXPECT_EQ(data_sent('E'), core::error_message(111));
    EXPECT_FALSE(env.line->port_open);
}

TEST_F(Put, TheRemotesAnswerToTheRequest) {
    struct Case {
        std::uint8_t type;
        Bytes data;
        int expected;
        const char* sent;
    };
    const Case cases[] = {{'E', error_data(205, 'W', "No Translator from %s"), 205, ">"}, {'Q', {}, 119, ">8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        open_remote();
        open_pc();
        reply(c.type, c.data);
        put_descriptor("LETTER.TXT", "Letter");
        EXPECT_EQ(request(FS_PUT_FILE), c.expected);
        EXPECT_EQ(types_sent(), c.sent);
        // The source file is opened before the remote has agreed to take it, so both ways of
        // refusing have to close it again; a handle of 0 means none is open.
        EXPECT_EQ(localfs_module().transfer.handle, 0) << "the source file is closed";
        (void)request(FS_RELEASE);
        left.clear_lists();
    }
}

TEST_F(Put, StoppedWhileSendingTellsTheRemote) {
    open_remote();
    open_pc();
    g_stop_at_poll = 2;
    // One Y for the request and one for each of the two pieces. The poll after the second piece
    // reports Stop, so the third piece is not sent and the two "E" go out in its place.
    for (int i = 0; i < 3; ++i) reply('Y');
    put_descriptor("LETTER.TXT", "Letter");
    EXPECT_EQ(request(FS_PUT_FILE), 105);
    EXPECT_EQ(types_sent(), ">DDEE");
    EXPECT_TRUE(env.line->port_open);
    EXPECT_EQ(localfs_module().transfer.handle, 0);
    EXPECT_EQ(cfy::testing::read_file(pc.path() / "LETTER.TXT"), document);
}

TEST_F(Put, TheRemoteRefusingABlockEndsTheTransfer) {
    open_remote();
    open_pc();
    reply('Y');
    reply('Y');
    reply('E', error_data(207, 'W', "Write Error to File or Disk Full on the Macintosh"));
    put_descriptor("LETTER.TXT", "Letter");
    EXPECT_EQ(request(FS_PUT_FILE), 207);
    // The error comes as the answer to the second piece. Neither the third piece nor the closing
    // "*" is sent, and no "E" goes back to a remote that reported the error itself.
    EXPECT_EQ(types_sent(), ">DD");
    EXPECT_TRUE(env.line->port_open);
}

// A receiver that missed a block's start may take a lone 0x05 at its end, the check byte,
// for a restart of the link: no block of file data ends so.
TEST_F(Put, APieceWhoseCheckWouldBeAnEnqGoesAsTwoBlocks) {
    open_remote(1280, "512");
    open_pc();
    const int seq = link::next_sequence(link::msg_state().send_seq);  // after the ">"
    document.assign(100, 'a');
    // Adds up what the check byte covers except the last data byte: the sequence number, the
    // length 101 (type and 100 data bytes), the type and 99 times 'a'. With sequence 2 that is
    // 9774, or 46 modulo 256; the last byte becomes 215, and 46 + 215 = 261 leaves 0x05.
    unsigned sum = static_cast<unsigned>(seq) + 101 + 'D' + 99 * 'a';
    document.back() = static_cast<std::uint8_t>(0x05 - sum);
    cfy::testing::write_file(pc.path() / "LETTER.TXT", document);
    for (int i = 0; i < 3; ++i) reply('Y');  // the request and two blocks
    reply('*');
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(data_sent('D'), document);
    // The 100 bytes would fit in one block of 512, so the second block can come from nothing but
    // the split that avoids this check byte.
    ASSERT_EQ(piece_sizes().size(), 2u);
    for (const test::WireFrame& f : peer->delivered) {
        if (f.type == 'D') {
            EXPECT_NE(f.check, 0x05);
        }
    }
}

// On a line that has shown faults the remote's 8-bit sum may let a damaged block through,
// so the PC sends short pieces and reads a file stored as it is back.
class NoisyPut : public Put {
protected:
    // The refusal is armed after the connection is made, so that it falls on the ">" of the put
    // and not on the log-on. The put itself succeeds at the second try, but the line now counts as
    // one that has shown faults.
    void SetUp() override {
        Put::SetUp();
        open_remote(1280, "512");
        open_pc();
        peer->nak_blocks = 1;  // the ">" is refused once: the line has shown a fault
    }
    void script_store() {
        reply('Y');
        // Pieces are 128 bytes here although the remote offered 512: (1300 + 127) / 128 gives 11,
        // ten full ones and one of 20. Each needs its own Y.
        for (std::size_t i = 0; i < (document.size() + 127) / 128; ++i) reply('Y');
        reply('*');
    }
    // The "<" of the read-back: its end of translation, the copy in blocks of 512, "*".
    void script_read_back(const Bytes& copy) {
        reply('*');
        script_document(copy, 512);
        // Replies are used up one per arriving block. This empty one is spent on the last Y of the
        // read-back; without it the first Y of a following script_store would go out too early and
        // shift the rest.
        reply(0);  // nothing follows the PC's last acknowledgement
    }
    // What the remote stored when a damage got past its sum.
    Bytes damaged() const {
        Bytes copy = document;
        // Flips one bit and keeps the length, so a comparison of sizes would not notice the
        // damage; the contents have to be compared. Byte 700 lies in the second of the 512-byte
        // blocks read back.
        copy[700] ^= 0x10;
        return copy;
    }
};

TEST_F(NoisyPut, AFileStoredAsItIsIsSentInShortPiecesAndReadBack) {
    script_store();
    script_read_back(document);
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(types_sent(), ">" + std::string(11, 'D') + "*<YYYYY");
    std::vector<std::size_t> pieces(10, 128);
    pieces.push_back(20);
    EXPECT_EQ(piece_sizes(), pieces);
    EXPECT_EQ(data_sent('D'), document);
    // Index 13 is the "<": the ">" is at 0, the eleven pieces at 1 to 11 and the "*" at 12.
    const Bytes back = peer->delivered[13].data;
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 8), (Bytes{0, 2, 0, 41, 0, 41, 0, 1})) << "fetched as it was stored";
    EXPECT_EQ(localfs_module().transfer.handle, 0);
}

TEST_F(NoisyPut, ACopyThatCameBackDifferentIsStoredAgain) {
    script_store();
    script_read_back(damaged());
    script_store();
    script_read_back(document);
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    const std::string once = ">" + std::string(11, 'D') + "*<YYYYY";
    EXPECT_EQ(types_sent(), once + once);
    EXPECT_TRUE(env.line->port_open);
}

// Once the remote may have replaced its earlier file with a copy that is not known whole,
// the put fails with a code that says so, whatever ends it: copies that kept coming back
// damaged, or a line that died while the copy was being mended or read back. A dead line
// still latches its own code.
TEST_F(NoisyPut, AStoredCopyNotFoundWholeFailsSayingSo) {
    // `damaged` scripts a whole read-back that differs. `silence` scripts nothing after the store,
    // so the "<" goes unanswered and the line dies with 120.
    enum class Next { damaged, silence };
    struct Case {
        const char* what;
        std::vector<Next> read_backs;  // what each store's read-back brings
        int expected;
        int latched;
    };
    // Code 131 stands where the last copy read back was damaged, even if the line died while it
    // was being stored again. Code 132 stands where the latest copy was stored but its read-back
    // did not finish. Three damaged copies are the limit; that case ends as a warning, with
    // nothing latched.
    const Case cases[] = {
        {"damaged three times", {Next::damaged, Next::damaged, Next::damaged}, 131, 0},
        {"the second store unanswered", {Next::damaged}, 131, 120},
        {"the read-back unanswered", {Next::silence}, 132, 120},
        {"the second copy's read-back unanswered", {Next::damaged, Next::silence}, 132, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Next next : c.read_backs) {
            script_store();
            if (next == Next::damaged) script_read_back(damaged());
        }
        put_descriptor("LETTER.TXT", "Letter");
        EXPECT_EQ(request(FS_PUT_FILE), c.expected);
        EXPECT_EQ(diag::error_state().errorNo, c.expected);
        EXPECT_EQ(diag::error_state().error_Text, core::getString(3000 + c.expected));
        EXPECT_EQ(remotefs_state().linkError, c.latched);
        EXPECT_EQ(env.line->port_open, c.latched == 0) << "a warning keeps the link, a dead line releases it";
        EXPECT_EQ(cfy::testing::read_file(pc.path() / "LETTER.TXT"), document) << "the PC's file is the PC's";
        EXPECT_EQ(localfs_module().transfer.handle, 0);
        (void)request(FS_RELEASE);
        left.clear_lists();
        open_remote(1280, "512");
        open_pc();
        // Set again after the new connection, so that the refusal once more falls on the ">" of
        // the next put and switches the read-back on.
        peer->nak_blocks = 1;
    }
}

// Only a plain copy is stored as it was sent: a translation, even one between two formats
// of one family (Lotus-123 to Lotus-123), would come back different.
TEST_F(NoisyPut, ATranslatedFileCannotBeReadBackAndIsNot) {
    constexpr std::int16_t k_lotus_123 = 1;
    for (const auto& [source, target] : {std::pair{k_text, k_rtf}, std::pair{k_lotus_123, k_lotus_123}}) {
        SCOPED_TRACE(::testing::Message() << source << " to " << target);
        // Scripts the store alone. If the PC did ask for the file back, its "<" would find no
        // reply queued and the request would fail.
        script_store();
        put_descriptor("LETTER.TXT", "Letter");
        d.srcFormat = source;
        d.dstFormat = target;
        ASSERT_EQ(request(FS_PUT_FILE), 0);
        EXPECT_EQ(types_sent(), ">" + std::string(11, 'D') + "*") << "stored once, not read back";
        peer->delivered.clear();
    }
}

TEST_F(NoisyPut, WithoutAScreenNoFileCountsAsAPlainCopyAndNoneIsReadBack) {
    // Whether a pair of formats is a plain copy is asked through the transfer screen. With an
    // empty one the answer is no, so the pieces are still short but the stored file is not
    // fetched.
    transfer_screen() = TransferScreen{};
    script_store();
    put_descriptor("LETTER.TXT", "Letter");
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(types_sent(), ">" + std::string(11, 'D') + "*");
}

TEST_F(NoisyPut, APlainCopyBetweenTwoFormatsOfAFamilyIsReadBack) {
    constexpr std::int16_t k_print = 93;  // of the Text family
    script_store();
    script_read_back(document);
    put_descriptor("LETTER.TXT", "Letter");
    d.dstFormat = k_print;
    ASSERT_EQ(request(FS_PUT_FILE), 0);
    EXPECT_EQ(types_sent(), ">" + std::string(11, 'D') + "*<YYYYY");
}

// ---- translating a PC file

TEST_F(RemoteFs, TranslateSendsThePcFileAndStoresTheResultAsANewPcFile) {
    cfy::testing::write_file(pc.path() / "DOC.TXT", "plain words");
    open_remote(1024, "4");
    open_pc();
    reply('Y');
    for (int i = 0; i < 3; ++i) reply('Y');  // 11 bytes in pieces of 4
    reply('%', progress("translating"));
    reply('*');
    script_document(bytes_of("{\\rtf1 plain words}"), 4);
    FsRequest* pc_side = &left;
    d.srcFormat = k_text;
    d.dstFormat = k_rtf;
    d.pcKind = 1;
    d.srcEntry = findByName(left.catalogue, "DOC.TXT");
    d.dstEntry = new_entry("DOC.RTF");
    // Both ends of a translation are the PC's file system; the remote merely converts. The result
    // is added to the same catalogue that holds the source, behind it.
    d.srcFs = pc_side;
    d.dstFs = pc_side;
    right.descriptor = &d;
    ASSERT_EQ(request(FS_TRANSLATE), 0);
    // The 11 bytes go as 4, 4 and 3. The eight Y answer the progress report, the "*" that ends the
    // translation, five blocks for the 19 bytes of the result and the final "*".
    EXPECT_EQ(types_sent(), "RDDD*" + std::string(8, 'Y'));
    EXPECT_EQ(data_sent('D'), bytes_of("plain words"));
    EXPECT_EQ(cfy::testing::read_text(pc.path() / "DOC.RTF"), "{\\rtf1 plain words}");
    EXPECT_EQ(cfy::testing::read_text(pc.path() / "DOC.TXT"), "plain words");
    EXPECT_EQ(names(left.catalogue), (std::vector<std::string>{"DOC.TXT", "DOC.RTF"}));
}

// ---- waits the user can leave

// A remote that has gone silent in the middle of an exchange: Stop pressed again once the
// first Stop has waited long ends the request at once with 105 and keeps the connection;
// the exchange it broke off is put right by a new link start, a new log-on and the
// parameters before the next request, which works.
TEST_F(Put, StopAgainAfterALongWaitForTheRemoteEndsTheRequestAtOnce) {
    struct Case {
        const char* what;
        std::int16_t op;
        char last_heard;  // the block after which the remote falls silent or babbles
        bool babbles;     // it sends bytes that start no block, one a millisecond
    };
    const Case cases[] = {
        {"silent after the put request", FS_PUT_FILE, '>', false},
        {"babbling after the put request", FS_PUT_FILE, '>', true},
        {"silent in the translation wait", FS_GET_FILE, '<', false},
        {"silent after a progress report", FS_GET_FILE, 'Y', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_remote();
        open_pc();
        link::link_status().link_State = link::k_online;
        if (c.last_heard == 'Y') reply('%', progress("10%"));
        std::int64_t stopped_at = -1;
        // Runs when the peer has received a block. It acts on the first one of the chosen type and
        // then keeps still, which matters for 'Y', a type that can occur more than once in an
        // exchange.
        peer->on_delivered = [&](const test::WireFrame& f) {
            if (f.type != c.last_heard || stopped_at >= 0) return;
            // 5000 bytes at one a millisecond keep the line busy for five seconds, well past the
            // two seconds allowed for the Stop to take effect.
            if (c.babbles) env.line->deliver(Bytes(5'000, 'x'), env.now_ms() + 10, 1);
            stopped_at = env.now_ms();
            // Dates the first Stop back by the full patience time, so that the press on the next
            // line counts as the second one after a long wait without the test having to wait.
            link::hold_stop(1, stopped_at - link::k_stop_patience_ms);  // the first Stop, long ago
            env.kit.press(core::k_conversion_status_dialog, 4);
        };
        if (c.op == FS_PUT_FILE) put_descriptor("LETTER.TXT", "Letter");
        else get_descriptor("Report", "REPORT.TXT");
        ASSERT_TRUE(xfer::openConversionStatus());
        EXPECT_EQ(request(c.op), 105);
        xfer::closeConversionStatus();
        ASSERT_GE(stopped_at, 0);
        EXPECT_LT(env.now_ms() - stopped_at, 2000);
        EXPECT_TRUE(env.line->port_open);
        EXPECT_EQ(remotefs_state().linkError, 0);
        EXPECT_EQ(data_sent('E'), Bytes{}) << "no turn was the PC's to tell the remote";

        // The hook refers to variables of this round and has to go before they do. The clock then
        // moves on by 6 seconds, more than the 5 that the babble lasts, so old bytes cannot mix
        // with the new link start.
        peer->on_delivered = nullptr;
        env.clock.advance_ms(6000);  // whatever the remote still sent has come
        const int enqs = peer->enqs_from_program;
        peer->delivered.clear();
        reply('Y');  // the log-on
        // An immediate "*" brings no parameters, so the record version of the first connection
        // still applies and the lists can be scripted in version 512.
        reply('*');  // the parameters
        reply('Y');  // the next volume
        script_lists(512, remote_path, remote_catalogue);
        EXPECT_EQ(request(FS_NEXT_VOLUME), 0);
        EXPECT_EQ(peer->enqs_from_program, enqs + 1) << "the link is started again first";
        ASSERT_GE(peer->delivered.size(), 3u);
        EXPECT_EQ(peer->delivered[0].type, '1') << "then the PC logs on again";
        EXPECT_EQ(peer->delivered[1].type, '2');
        EXPECT_EQ(peer->delivered[2].type, '4');
        (void)request(FS_RELEASE);
        left.clear_lists();
    }
}

// A remote that answers a request with bytes that never start a block fails the request
// as a silent one does: ten attempts of 200 ticks each.
TEST_F(Put, ARemoteThatBabblesFailsTheRequestAfterTenAttempts) {
    open_remote();
    open_pc();
    peer->on_delivered = [&](const test::WireFrame& f) {
        // A million bytes at one a millisecond last 1000 seconds, far longer than the ten attempts
        // of about 110 seconds together. The request can thus end in time only if stray bytes do
        // not renew an attempt.
        if (f.type == '>') env.line->deliver(Bytes(1'000'000, 'x'), env.now_ms() + 10, 1);
    };
    put_descriptor("LETTER.TXT", "Letter");
    const std::int64_t start = env.now_ms();
    EXPECT_EQ(request(FS_PUT_FILE), 120);
    EXPECT_LE(env.now_ms() - start, 10 * k_receive_attempt_ms + 1000);
    EXPECT_FALSE(env.line->port_open);
}

// DisConnect from a remote that has gone: the Select Files screen's end of the session
// shows that it is disconnecting, gives the good-bye the two tries of quitting, or ends
// at once on Esc; the line is released either way.
TEST_F(RemoteFs, DisconnectFromAGoneRemoteIsShortAndEscEndsItAtOnce) {
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "waited for");
        open_remote();
        // The session's end works on the request that xfer owns, so the connected one is moved
        // there, and the remote call is pointed at the real remotefs_Request for the good-bye to
        // reach the line.
        std::swap(xfer::right_request(), right);
        xfer::link_calls().remote_request = [](FsRequest& r) { return static_cast<int>(remotefs_Request(r)); };
        link::link_status().link_State = link::k_online;
        peer->ignore_blocks = 1000;
        peer->answer_enq = false;
        // The Esc is queued before the disconnecting starts and is picked up once the dialog waits
        // for input.
        if (esc) env.kit.dialog_event(core::k_modem_connection_dialog, kit::k_event_cancel);
        const std::int64_t start = env.now_ms();
        xfer::endConnection();
        const std::int64_t elapsed = env.now_ms() - start;
        EXPECT_NE(link::link_status().status_line_text.find("Disconnecting..."), std::string::npos);
        if (esc) EXPECT_LT(elapsed, 1000);
        else EXPECT_LE(elapsed, 25000);
        EXPECT_FALSE(env.line->port_open);
        EXPECT_FALSE(link::conndlg_is_open());
        EXPECT_EQ(link::link_status().link_State, link::k_offline);
        xfer::connection_reset();
        peer->ignore_blocks = 0;
        peer->answer_enq = true;
    }
}

}  // namespace
}  // namespace cfy::fs
