/*
 * Plays whole calls against a scripted PC. answers() queues the opening of a call, a test adds the
 * messages its commands need, and call() runs the commands and checks that the script was followed
 * to its end; the test then compares the status, the printed text and the local files. The
 * commands of one call share its state, so a get can use what an earlier ls listed. After a
 * successful log-on an '8' closes the call even when bye is not among the commands.
 */
#include "remote/call_client.h"

#include "remote/apple_double.h"

#include "remote/entry_record.h"
#include "tests/remote/support/harness.h"
#include "tests/remote/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cfyremote {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytes_of;
using test::read_file;
using test::write_file;

Entry entry(int kind, std::int32_t volume, std::int32_t id, std::int64_t size, const std::string& name,
            FinderCodes codes = {}) {
    Entry e;
    e.kind = kind;
    e.volume = volume;
    e.id = id;
    e.size = size;
    e.type = codes.type;
    e.creator = codes.creator;
    e.name = name;
    return e;
}

// Joins the records with nothing between them. 1280 is the record version that answers()
// announces, so both sides use one layout.
Bytes records(const std::vector<Entry>& entries) {
    Bytes out;
    for (const auto& e : entries) EXPECT_TRUE(append_entry_record(out, e, 1280));
    return out;
}

const FinderCodes k_pc_codes{fourcc("tttt"), fourcc("cccc")};

class CallClientTest : public ::testing::Test {
protected:
    // The PC in Answer mode: takes the call and the log-on, then announces its parameters.
    void answers(std::string_view block_size = "4096") {
        pc().expect_raw({ENQ}).send_raw({ACK});
        pc().expect('1', "pw").send('Y');
        pc().expect('2').send('M', "01").expect('Y').send('V', "1280").expect('Y');
        // block_size travels as decimal text and sets the size of the data blocks that put sends.
        // The closing '*' gets no 'Y' here, unlike the one that ends a file transfer.
        pc().send('B', block_size).expect('Y').send('*');
    }

    int call(const std::vector<CallCommand>& commands) {
        const int status = run_call(h.line, "pw", commands, out, err);
        (void)pc().pump();  // the peer takes what the code wrote last
        EXPECT_EQ(pc().failure(), "");
        EXPECT_TRUE(pc().done());
        EXPECT_TRUE(pc().unread().empty());
        return status;
    }

    test::ScriptedPeer& pc() { return h.peer; }

    test::Harness h;
    test::TempDir tmp;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CallClientTest, ListsFoldersAndPath) {
    answers();
    pc().expect('3').send('C', records({entry(k_kind_folder, 3, 3, 0, "LETTERS"),
                                        entry(k_kind_file, 3, 0, 1234, "REPORT.TXT", k_pc_codes)}));
    pc().expect('Y').send('*');
    // The folder id goes out as four digits, while the free space in the answer is printed with
    // the PC's own leading zeros.
    pc().expect('5', "0003").send('Y', "00999999");
    pc().expect('9').send('P',
                          records({entry(k_kind_volume, 3, 0, 1000, "C:"), entry(k_kind_folder, 3, 3, 0, "LETTERS")}));
    pc().expect('Y').send('*');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::ls}, {CallVerb::cd, {"3"}}, {CallVerb::path}, {CallVerb::bye}}), 0);
    EXPECT_EQ(out.str(),
              "machine 01\nversion 1280 block 4096\n"
              "D 3 LETTERS\nF tttt/cccc 1234 REPORT.TXT\n"
              "free 00999999\n"
              "V 3 1000 C:\nD 3 LETTERS\n"
              "bye\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(CallClientTest, GetWritesTheLocalFileOnlyWhenComplete) {
    const auto report = entry(k_kind_file, 3, 0, 11, "REPORT.TXT", k_pc_codes);
    answers();
    pc().expect('3').send('C', records({report})).expect('Y').send('*');
    pc().expect('6', records({report}));  // the entry as the PC listed it
    pc().send('D', "hello ").expect('Y').send('D', "world").expect('Y').send('*').expect('Y');
    pc().expect('8');
    const auto local = tmp.path() / "report.txt";
    // The name is matched without regard to case: report.txt finds REPORT.TXT in the list, and the
    // whole listed record is sent, with its size and codes.
    EXPECT_EQ(call({{CallVerb::ls}, {CallVerb::get, {"report.txt", local.string()}}}), 0);
    EXPECT_EQ(read_file(local), "hello world");
    // Neither a temporary file nor a ._report.txt with the codes may remain beside it.
    EXPECT_EQ(test::folder_names(tmp.path()), (std::vector<std::string>{"report.txt"}));
    EXPECT_NE(out.str().find("got report.txt 11 bytes\n"), std::string::npos);
}

TEST_F(CallClientTest, GetOfANameNotListedSendsJustTheName) {
    answers();
    // No ls came before, so there is nothing to take volume, id or size from, and they go out as
    // 0.
    pc().expect('6', records({entry(k_kind_file, 0, 0, 0, "OTHER.TXT")}));
    pc().send('*').expect('Y');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::get, {"OTHER.TXT", (tmp.path() / "other").string()}}}), 0);
    EXPECT_EQ(read_file(tmp.path() / "other"), "");
}

TEST_F(CallClientTest, WarningFromThePcFailsTheCallButSaysGoodBye) {
    answers();
    pc().expect('6', records({entry(k_kind_file, 0, 0, 0, "GONE.TXT")}));
    pc().send('D', "part").expect('Y');
    pc().send('E', encode_error({111, 'W', "Internal Error - Invalid File Specified to File System"}));
    pc().expect('8');
    // The ls after the failed get is not sent: the script has no '3'. The 4 bytes already received
    // leave no file behind.
    EXPECT_EQ(call({{CallVerb::get, {"GONE.TXT", (tmp.path() / "gone").string()}}, {CallVerb::ls}}), 1);
    EXPECT_EQ(err.str(),
              "cfyremote: error 111 (W) from the PC: Internal Error - Invalid File Specified to File System\n");
    EXPECT_TRUE(test::folder_names(tmp.path()).empty());
}

TEST_F(CallClientTest, RejectedLogOnEndsWithoutGoodBye) {
    pc().expect_raw({ENQ}).send_raw({ACK});
    pc().expect('1', "pw").send('E', encode_error({113, 'S', "Logon Rejected - Check Settigs and Password"}));
    EXPECT_EQ(call({{CallVerb::ls}}), 1);
    EXPECT_NE(err.str().find("error 113 (S)"), std::string::npos);
}

TEST_F(CallClientTest, PcThatNeverAnswersTheCall) {
    for (int i = 0; i < 10; ++i) pc().expect_raw({ENQ});
    pc().idle_ticks(100'000);
    EXPECT_EQ(run_call(h.line, "pw", {}, out, err), 1);
    EXPECT_EQ(err.str(), "cfyremote: the PC does not answer the call\n");
    EXPECT_EQ(pc().failure(), "");
}

TEST_F(CallClientTest, PutSendsTheFileInBlocksOfThePcsSize) {
    const auto local = tmp.path() / "note.txt";
    write_file(local, "abcdefghij");
    answers("4");
    // The size of 10 is announced before any data is sent. There is no ._note.txt here to supply
    // the codes.
    pc().expect('7', records({entry(k_kind_file, 0, 0, 10, "NOTE.TXT", {fourcc("TEXT"), fourcc("ttxt")})})).send('Y');
    // A block size of 4 splits the 10 bytes into 4, 4 and 2, and each block waits for the 'Y' to
    // the one before.
    pc().expect('D', "abcd").send('Y').expect('D', "efgh").send('Y').expect('D', "ij").send('Y');
    pc().expect('*').send('Y');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::put, {local.string(), "NOTE.TXT"}}}), 0);
    EXPECT_NE(out.str().find("put NOTE.TXT 10 bytes\n"), std::string::npos);
}

TEST_F(CallClientTest, PutTakesFinderCodesFromTheMetadataFile) {
    const auto local = tmp.path() / "memo";
    write_file(local, "x");
    // The metadata file goes by the local name, so memo finds ._memo although the PC's name is
    // MEMO.DOC.
    write_file(tmp.path() / "._memo", encode_apple_double({fourcc("WDBN"), fourcc("MSWD")}));
    answers();
    pc().expect('7', records({entry(k_kind_file, 0, 0, 1, "MEMO.DOC", {fourcc("WDBN"), fourcc("MSWD")})})).send('Y');
    pc().expect('D', "x").send('Y').expect('*').send('Y');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::put, {local.string(), "MEMO.DOC"}}}), 0);
}

TEST_F(CallClientTest, PutOfAMissingLocalFileSendsNothingButGoodBye) {
    answers();
    // No '7' comes before the '8': the local file must prove readable before the PC hears of the
    // transfer.
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::put, {(tmp.path() / "missing").string(), "X"}}}), 1);
    EXPECT_NE(err.str().find("cannot read"), std::string::npos);
}

TEST_F(CallClientTest, CdUpAsksForThePathFirst) {
    answers();
    pc().expect('9').send('P', records({entry(k_kind_volume, 3, 1, 0, "C:"), entry(k_kind_folder, 3, 7, 0, "DOCS")}));
    pc().expect('Y').send('*');
    // The path runs from the volume down, so the parent is the last entry but one: C: with id 1
    // becomes 0001.
    pc().expect('5', "0001").send('Y', "00001000");
    pc().expect('4').send('Y');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::cd_up}, {CallVerb::next_volume}}), 0);
    EXPECT_NE(out.str().find("free 00001000\nnext volume\n"), std::string::npos);
}

TEST_F(CallClientTest, CdUpAtTheRootIsAnError) {
    answers();
    pc().expect('9').send('P', records({entry(k_kind_volume, 3, 1, 0, "C:")})).expect('Y').send('*');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::cd_up}}), 1);
}

TEST_F(CallClientTest, UnknownRecordVersionEndsTheCall) {
    pc().expect_raw({ENQ}).send_raw({ACK});
    pc().expect('1', "pw").send('Y');
    // The client still answers 'Y' and takes the '*' before it says good-bye, so the refusal does
    // not break into an unfinished exchange.
    pc().expect('2').send('V', "0300").expect('Y').send('*');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::ls}}), 1);
    EXPECT_NE(err.str().find("record version 300"), std::string::npos);
}

TEST_F(CallClientTest, MalformedRecordsAreReported) {
    answers();
    // As a block this is in order and gets its 'Y'; only its content is no record, and the call
    // fails after the '*'.
    pc().expect('3').send('C', bytes_of("short")).expect('Y').send('*');
    pc().expect('8');
    EXPECT_EQ(call({{CallVerb::ls}}), 1);
    EXPECT_NE(err.str().find("cannot read"), std::string::npos);
}

TEST(CallOutput, ControlCharactersAreNotPrinted) {
    // ESC [2J would clear a terminal. In a name such a control byte turns into '?', in the type
    // into '.'.
    EXPECT_EQ(describe_entry(entry(k_kind_file, 1, 0, 5, "bad\x1b[2Jname", {fourcc("TE\x01T"), fourcc("ttxt")})),
              "F TE.T/ttxt 5 bad?[2Jname");
}

}  // namespace
}  // namespace cfyremote
