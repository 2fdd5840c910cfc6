/*
 * Plays the PC's half of a conversation from a script and checks, block by block, what the
 * answering server sends back. A test queues its sends and expectations on the scripted peer first
 * and calls serve() last, which runs the server on the same line and then checks that the whole
 * script was played. Expected records and errors are built with the program's own encoders, so a
 * test can compare complete replies. The requests work on two temporary folders offered as
 * volumes, and the store tests look at those folders after the run.
 */
#include "remote/answer_server.h"

#include "remote/entry_record.h"
#include "tests/remote/support/harness.h"
#include "tests/remote/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

namespace cfyremote {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytes_of;
using test::read_file;
using test::text_of;
using test::write_file;
using Answer = test::ScriptedPeer::Answer;

constexpr int k_text = 41;
constexpr int k_rtf = 112;
constexpr int k_dif = 9;
constexpr int k_csv = 76;
constexpr int k_macwrite = 27;

Bytes error_bytes(PeerError error) { return encode_error(peer_error(error)); }

// Builds the data of a '<', '>' or 'R' request: an 8-byte header followed by one entry record with
// the name and Finder codes. Source and target go high byte first, so 112 becomes 0x00 0x70.
Bytes transfer(int src, int dst, int pc_kind, const std::string& name, int version = 1280, FinderCodes codes = {}) {
    Bytes data{0x00,
               0x02,
               static_cast<std::uint8_t>(src >> 8),
               static_cast<std::uint8_t>(src),
               static_cast<std::uint8_t>(dst >> 8),
               static_cast<std::uint8_t>(dst),
               0x00,
               static_cast<std::uint8_t>(pc_kind)};
    Entry e;
    e.name = name;
    e.type = codes.type;
    e.creator = codes.creator;
    // EXPECT and not ASSERT, because ASSERT_TRUE returns without a value and so compiles only in a
    // void function.
    EXPECT_TRUE(append_entry_record(data, e, version));
    return data;
}

Bytes records(const std::vector<Entry>& entries, int version = 1280) {
    Bytes out;
    for (const auto& e : entries) EXPECT_TRUE(append_entry_record(out, e, version));
    return out;
}

// The array parameters accept string literals of four characters plus the closing zero, so a code
// of another length does not compile.
Entry file_entry(const std::string& name, std::int64_t size, const char (&type)[5], const char (&creator)[5]) {
    Entry e;
    e.kind = k_kind_file;
    e.volume = 1;
    e.size = size;
    e.type = fourcc(type);
    e.creator = fourcc(creator);
    e.name = name;
    return e;
}

Entry folder_entry(const std::string& name, std::int32_t id, int kind = k_kind_folder) {
    Entry e;
    e.kind = kind;
    e.volume = 1;
    e.id = id;
    e.name = name;
    // A volume record carries the same number that the fixture's VolumeSet callback returns; if
    // the two differ, the comparisons of 'P' blocks fail.
    if (kind == k_kind_volume) e.size = 12'345'678;
    return e;
}

// One row with a text cell and a number cell, which the 'R' test expects back as Name,3.
const char* const k_dif_fixture =
    "TABLE\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"Name\"\r\n0,3\r\nV\r\n-1,0\r\nEOD\r\n";

class AnswerServerTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the VolumeSet is built before these folders
    // exist. REPORT.TXT is 3 bytes long and ends its line with a lone CR, and later tests count on
    // both.
    void SetUp() override {
        fs::create_directories(hd / "Letters");
        fs::create_directories(spare);
        write_file(hd / "REPORT.TXT", "Hi\r");
        write_file(hd / "table.dif", k_dif_fixture);
    }

    // Runs the answering Macintosh until the script has played and the line closes.
    void serve(AnswerOptions options = {.password = "secret"}, std::ostream* log = nullptr) {
        // The script must be complete by now: the tests queue everything before they call serve(),
        // and nothing can be added while the server runs.
        AnswerServer server(h.line, volumes, std::move(options), log);
        server.serve();
        EXPECT_EQ(pc().failure(), "");
        EXPECT_TRUE(pc().done());
        // Catches bytes the server sent beyond the script, such as an answer to a block that
        // should get none.
        EXPECT_TRUE(pc().unread().empty()) << text_of(pc().unread());
    }

    test::ScriptedPeer& pc() { return h.peer; }

    // Stops after the password block without expecting a reply, so that the caller can queue
    // either the 'Y' of an accepted log-on or the 'E' of a refused one.
    void call_and_log_on(std::string_view password = "secret") {
        pc().send_raw({ENQ}).expect_raw({ACK}).send('1', password);
    }

    void connected() {
        call_and_log_on();
        pc().expect('Y');
    }

    // A translation asks twice whether to go on, at 0 and at 100 percent. The data is two number
    // bytes and then the same figure as text, and the server waits for each 'Y'.
    void translation_progress() {
        pc().expect('%', Bytes{0, 0, '0', '%'}).send('Y').expect('%', Bytes{0, 100, '1', '0', '0', '%'}).send('Y');
    }

    // A plain copy reports only its end.
    void copy_progress() { pc().expect('%', Bytes{0, 100, '1', '0', '0', '%'}).send('Y'); }

    // Picks the blocks of one type out of what the peer received, in order of arrival. It has
    // something to return only after serve() has run.
    [[nodiscard]] std::vector<Message> received_of(std::uint8_t type) const {
        std::vector<Message> out;
        for (const auto& m : h.peer.received())
            if (m.type == type) out.push_back(m);
        return out;
    }

    // Members are initialised in the order they are declared: the paths need tmp, and volumes
    // needs the paths.
    test::TempDir tmp;
    fs::path hd = tmp.path() / "hd";
    fs::path spare = tmp.path() / "spare";
    // The callback gives the same number for whatever folder it is asked about, so replies that
    // contain it, such as the "12345678" after a '5', do not depend on the disk of the test
    // machine.
    VolumeSet volumes{{{"Mac HD", hd}, {"Spare", spare}}, [](const fs::path&) { return 12'345'678; }};
    test::Harness h;
};

// The defaults are record version 1280 and block size 4096. Each parameter waits for a 'Y', and
// '*' ends the list; the 'O' block appears only in the next test, where s7 is set.
TEST_F(AnswerServerTest, AnnouncesItsParameters) {
    connected();
    pc().send('2').expect('M', "02").send('Y').expect('V', "1280").send('Y').expect('B', "4096").send('Y').expect('*');
    serve();
}

// The version is padded to four digits, 512 giving "0512", while the block size 100 goes out
// unpadded.
TEST_F(AnswerServerTest, ParametersFollowTheOptions) {
    connected();
    pc().send('2').expect('M', "02").send('Y').expect('V', "0512").send('Y').expect('B', "100").send('Y');
    pc().expect('O', "S7").send('Y').expect('*');
    serve({.password = "secret", .record_version = 512, .block_size = 100, .s7 = true});
}

// "Secret" differs from the password only in its capital, so the comparison must respect case. A
// request made without a log-on gets the same error as the wrong password.
TEST_F(AnswerServerTest, WrongPasswordAndRequestsBeforeLogOnAreRefused) {
    call_and_log_on("Secret");
    pc().expect('E', error_bytes(PeerError::logon_rejected));
    pc().send('3').expect('E', error_bytes(PeerError::logon_rejected));
    // '8' gets no reply, and the server then waits for the next call.
    pc().send('8');
    // The PC calls again: a new link, a new log-on.
    pc().restart_sequences();
    connected();
    pc().send('3').expect_any('C').send('Y').expect('*');
    serve();
    EXPECT_EQ(peer_error(PeerError::logon_rejected).severity, 'S');
}

// The name contains an escape sequence that would clear a terminal showing the log; the log must
// have '?' in place of the ESC byte.
TEST_F(AnswerServerTest, LogNeverShowsThePasswordOrControlCharacters) {
    connected();
    // No 'D' block comes before the '*', so an empty document is translated. The PC then turns the
    // result down, which ends the transfer without data.
    pc().send('R', transfer(k_text, k_rtf, 1, "A\x1b[2J.TXT")).expect('Y').send('*');
    translation_progress();
    pc().expect('*').send('E', encode_error({116, 'W', "Internal Error - File Open Failed"}));
    std::ostringstream log;
    serve({.password = "secret"}, &log);
    EXPECT_NE(log.str().find("log-on accepted"), std::string::npos);
    EXPECT_NE(log.str().find("translate A?[2J.TXT"), std::string::npos);
    EXPECT_EQ(log.str().find("secret"), std::string::npos);
    EXPECT_EQ(log.str().find('\x1b'), std::string::npos);
}

TEST_F(AnswerServerTest, JunkAndAnEnqInsideItDoNotStartTheLink) {
    // No ACK is expected for this ENQ, because other bytes surround it. The pause separates them
    // from the ENQ of the real call that follows.
    pc().send_raw({'x', ENQ, 'y'}).idle_ticks(10);
    connected();
    serve();
}

// As written, any 0x05 starts a call, even amid other bytes; one met in the middle of a
// connection restarts the link, and the answering side answers the next ENQ, not that one.
TEST_F(AnswerServerTest, AsWrittenEveryEnqStartsOrRestartsTheLink) {
    pc().idle_ticks(1);  // what came before the wait for a call is dropped
    connected();
    // This ENQ breaks off the connection but gets no ACK; the one two lines below does, although
    // junk surrounds it too.
    pc().send_raw({ENQ, 'z'}).idle_ticks(300);
    pc().restart_sequences();
    pc().send_raw({'x', ENQ, 'y'}).expect_raw({ACK}).send('1', "secret").expect('Y');
    pc().send('3').expect_any('C').send('Y').expect('*');
    serve({.password = "secret", .literal = true});
}

// The folder's first subfolder gets id 16, which other tests send back as "0016". SetUp gives the
// files no Finder codes, so the types and creators expected here are supplied on the server's
// side.
TEST_F(AnswerServerTest, CatalogueListsTheCurrentFolder) {
    connected();
    pc().send('3').expect(
        'C', records({folder_entry("Letters", 16), file_entry("REPORT.TXT", 3, "TEXT", "ttxt"),
                      file_entry("table.dif", static_cast<std::int64_t>(std::strlen(k_dif_fixture)), "TEXT", "XCEL")}));
    pc().send('Y').expect('*');
    serve();
}

// With 8-character names a record takes 28 bytes. Seventeen make 476, and an eighteenth would make
// 504, over the limit, so 40 files go out as 17, 17 and 6; a record is not split between blocks.
TEST_F(AnswerServerTest, LongCataloguesGoInBlocksOfAtMost500Bytes) {
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%04d", i);
        write_file(spare / name, "x");
    }
    connected();
    pc().send('4').expect('Y');
    pc().send('3').expect_any('C').send('Y').expect_any('C').send('Y').expect_any('C').send('Y').expect('*');
    serve();
    const auto blocks = received_of('C');
    // ASSERT, because the lines below index the three blocks.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].data.size(), 17u * 28);
    EXPECT_EQ(blocks[1].data.size(), 17u * 28);
    EXPECT_EQ(blocks[2].data.size(), 6u * 28);
    EXPECT_EQ(decode_entry_records(blocks[2].data, 1280)->back().name, "FILE0039");
}

TEST_F(AnswerServerTest, EmptyFolderIsJustTheEnd) {
    connected();
    // The catalogue comes first since it is where the PC learns the folder's id.
    pc().send('3').expect_any('C').send('Y').expect('*');
    pc().send('5', "0016").expect('Y', "12345678");
    // Letters is empty, so '*' comes at once, with no 'C' block before it.
    pc().send('3').expect('*');
    serve();
}

TEST_F(AnswerServerTest, OpenFolderAndPath) {
    connected();
    pc().send('3').expect_any('C').send('Y').expect('*');
    pc().send('5', "0016").expect('Y', "12345678");
    // The path runs from the volume down to the current folder. The volume has id 2, which is why
    // "0002" below leads back to the top.
    pc().send('9').expect('P', records({folder_entry("Mac HD", 2, k_kind_volume), folder_entry("Letters", 16)}));
    pc().send('Y').expect('*');
    pc().send('5', "0002").expect('Y', "12345678");
    pc().send('9').expect('P', records({folder_entry("Mac HD", 2, k_kind_volume)})).send('Y').expect('*');
    pc().send('5', "9999").expect('E', error_bytes(PeerError::no_such_folder));
    // The whole text must be a number: reading only the leading digits would give 16 and open
    // Letters.
    pc().send('5', "16x").expect('E', error_bytes(PeerError::no_such_folder));
    serve();
}

TEST_F(AnswerServerTest, TextRecordVersionsOnTheLine) {
    connected();
    pc().send('9').expect('P', records({folder_entry("Mac HD", 2, k_kind_volume)}, 1024)).send('Y').expect('*');
    serve({.password = "secret", .record_version = 1024});
    const auto path = received_of('P');
    ASSERT_EQ(path.size(), 1u);
    // The size is cut down to whole units: 12 056 times 1024 is 12 345 344, and the 334 bytes left
    // over are dropped.
    EXPECT_EQ(text_of(path[0].data).substr(0, 15), "401000200012056");  // 12 345 678 / 1024
}

// With two volumes the first '4' leads from Mac HD to Spare and the second wraps round to Mac HD.
// The first record of each path names the volume.
TEST_F(AnswerServerTest, NextVolumeMovesToTheNextFolderAndRoundAgain) {
    connected();
    pc().send('4').expect('Y');
    pc().send('9').expect_any('P').send('Y').expect('*');
    pc().send('4').expect('Y');
    pc().send('9').expect_any('P').send('Y').expect('*');
    serve();
    const auto paths = received_of('P');
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(decode_entry_records(paths[0].data, 1280)->front().name, "Spare");
    EXPECT_EQ(decode_entry_records(paths[1].data, 1280)->front().name, "Mac HD");
}

// Two '*' blocks frame the data: the first, after the progress, asks the PC whether it can take
// the file, and the second says that the data is complete. The lone CR of the source becomes \par.
TEST_F(AnswerServerTest, FetchTranslatesMacintoshTextToRtfForThePc) {
    connected();
    pc().send('<', transfer(k_text, k_rtf, 1, "REPORT.TXT"));
    translation_progress();
    pc().expect('*').send('Y');
    pc().expect('D', "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0\\fmodern Courier;}}\r\n\\f0\\fs20 Hi\\par\r\n}\r\n").send('Y');
    pc().expect('*').send('Y');
    serve();
}

// Ten bytes in blocks of 4 go out as 4, 4 and 2. The request says LONG.TXT and finds long.txt, so
// names match whatever their case.
TEST_F(AnswerServerTest, FetchCopiesWithinAFamilyInBlocksOfTheBlockSize) {
    write_file(hd / "long.txt", "abcdefghij");
    connected();
    pc().send('<', transfer(k_text, 93, 1, "LONG.TXT"));  // Text to Print: one family, a copy
    copy_progress();
    pc().expect('*').send('Y');
    pc().expect('D', "abcd").send('Y').expect('D', "efgh").send('Y').expect('D', "ij").send('Y');
    pc().expect('*').send('Y');
    serve({.password = "secret", .block_size = 4});
}

TEST_F(AnswerServerTest, FetchStopsWhenThePcRejectsABlock) {
    write_file(hd / "long.txt", "abcdefghij");
    connected();
    pc().send('<', transfer(k_text, k_text, 1, "long.txt"));
    copy_progress();
    pc().expect('*').send('Y');
    // After the PC's 'E' the server sends neither "efgh" nor a reply, and the '9' that follows is
    // answered as usual on the same connection.
    pc().expect('D', "abcd").send('E', encode_error({108, 'W', "Write Error to File or Disk Full"}));
    pc().send('9').expect_any('P').send('Y').expect('*');
    serve({.password = "secret", .block_size = 4});
}

TEST_F(AnswerServerTest, FetchRefusals) {
    struct Case {
        int src;
        int dst;
        std::string name;
        PeerError error;
    };
    // The first case names a file that exists, so its refusal comes from the pair of formats.
    // Letters is a folder, which counts as no file. The path in the fourth case would lead to a
    // real file, yet the name is refused for its form.
    const Case cases[] = {
        {k_macwrite, k_text, "REPORT.TXT", PeerError::no_translator},
        {k_text, k_rtf, "MISSING.TXT", PeerError::no_such_file},
        {k_text, k_rtf, "Letters", PeerError::no_such_file},
        {k_text, k_rtf, "../hd/REPORT.TXT", PeerError::name_refused},
        {k_text, k_rtf, "._REPORT.TXT", PeerError::name_refused},
    };
    connected();
    for (const auto& c : cases) pc().send('<', transfer(c.src, c.dst, 1, c.name)).expect('E', error_bytes(c.error));
    serve();
    const auto errors = received_of('E');
    ASSERT_FALSE(errors.empty());
    // The error number takes two bytes, high byte first: 0x00 0xCD is 205. The severity letter
    // follows.
    EXPECT_EQ(Bytes(errors[0].data.begin(), errors[0].data.begin() + 3), (Bytes{0x00, 0xCD, 'W'}));
    // The message travels with its %s still in it.
    EXPECT_NE(text_of(errors[0].data).find("%s"), std::string::npos);
}

TEST_F(AnswerServerTest, FetchStopsWhenThePcAnswersNo) {
    connected();
    pc().send('<', transfer(k_text, k_rtf, 1, "REPORT.TXT"));
    pc().expect('%', Bytes{0, 0, '0', '%'}).send('N').expect('E', error_bytes(PeerError::cancelled));
    pc().send('E', encode_error({105, 'W', "Cancelled at your request"}));  // the PC's own unwinding
    pc().send('3').expect_any('C').send('Y').expect('*');                   // and the link goes on
    serve();
}

TEST_F(AnswerServerTest, FetchEndsWhenThePcCannotTakeTheFile) {
    connected();
    pc().send('<', transfer(k_text, k_rtf, 1, "REPORT.TXT"));
    translation_progress();
    // The refusal comes at the first '*', before any data, so no 'D' block may follow.
    pc().expect('*').send('E', encode_error({116, 'W', "Internal Error - File Open Failed"}));
    pc().send('9').expect_any('P').send('Y').expect('*');
    serve();
}

// The PC sends the document first, and the translation starts at its '*'. The \par becomes a CR,
// and since the request carries no codes, the file gets TEXT and ttxt for the text format.
TEST_F(AnswerServerTest, StoreTranslatesRtfAndWritesTheFinderCodes) {
    connected();
    pc().send('>', transfer(k_rtf, k_text, 0, "Letter (Text)")).expect('Y');
    pc().send('D', "{\\rtf1 Hello\\par ").expect('Y').send('D', "World}").expect('Y').send('*');
    translation_progress();
    pc().expect('*');
    serve();
    EXPECT_EQ(read_file(hd / "Letter (Text)"), "Hello\rWorld");
    EXPECT_EQ(VolumeSet::codes_of(hd, "Letter (Text)"), (FinderCodes{fourcc("TEXT"), fourcc("ttxt")}));
    // The codes lie in the "._" companion file. The list also shows that no working file stays
    // behind.
    EXPECT_EQ(test::folder_names(hd),
              (std::vector<std::string>{"._Letter (Text)", "Letter (Text)", "Letters", "REPORT.TXT", "table.dif"}));
}

// Codes in the request win over those of the format. The CR LF stays as it is, because text to
// text is a plain copy.
TEST_F(AnswerServerTest, StoreKeepsTheCodesThePcSends) {
    connected();
    pc().send('>', transfer(k_text, k_text, 1, "notes", 1280, {fourcc("TEXT"), fourcc("R*ch")})).expect('Y');
    pc().send('D', "plain\r\n").expect('Y').send('*');
    copy_progress();
    pc().expect('*');
    serve();
    EXPECT_EQ(read_file(hd / "notes"), "plain\r\n");
    EXPECT_EQ(VolumeSet::codes_of(hd, "notes"), (FinderCodes{fourcc("TEXT"), fourcc("R*ch")}));
}

TEST_F(AnswerServerTest, StoreOverwritesTheFileOfThatNameWhateverItsCase) {
    connected();
    pc().send('>', transfer(k_text, k_text, 1, "report.txt")).expect('Y');
    pc().send('D', "new").expect('Y').send('*');
    copy_progress();
    pc().expect('*');
    serve();
    EXPECT_EQ(read_file(hd / "REPORT.TXT"), "new");
    // On a case-sensitive file system the two spellings are two files, so this shows that the
    // store went into the existing one.
    EXPECT_FALSE(fs::exists(hd / "report.txt"));
}

TEST_F(AnswerServerTest, StoreAbandonedByThePcLeavesTheFolderAsItWas) {
    const auto before = test::folder_names(hd);
    connected();
    pc().send('>', transfer(k_text, k_text, 1, "REPORT.TXT")).expect('Y');
    pc().send('D', "half").expect('Y');
    pc().send('E', encode_error({105, 'W', "Cancelled at your request"}));
    // The second 'E' arrives when the transfer is already over and gets no answer either.
    pc().send('E', encode_error({105, 'W', "Cancelled at your request"}));
    serve();
    EXPECT_EQ(test::folder_names(hd), before);
    EXPECT_EQ(read_file(hd / "REPORT.TXT"), "Hi\r");
}

// A store that ends before its "*" in any way the link can end takes its half-received
// file with it; the old file stays.
struct StoreEnding {
    const char* name;
    // Queues the rest of the script, starting when one 'D' block has been stored and acknowledged.
    std::function<void(test::ScriptedPeer&)> after_a_block;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the object.
void PrintTo(const StoreEnding& ending, std::ostream* out) { *out << ending.name; }

class StoreCutShort : public AnswerServerTest, public ::testing::WithParamInterface<StoreEnding> {};

TEST_P(StoreCutShort, LeavesTheFolderAsItWas) {
    const auto before = test::folder_names(hd);
    connected();
    pc().send('>', transfer(k_text, k_text, 1, "REPORT.TXT")).expect('Y');
    pc().send('D', "half").expect('Y');
    GetParam().after_a_block(pc());
    serve();
    EXPECT_EQ(test::folder_names(hd), before);
    EXPECT_EQ(read_file(hd / "REPORT.TXT"), "Hi\r");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, StoreCutShort,
    ::testing::Values(StoreEnding{"LineCloses", [](test::ScriptedPeer& pc) { pc.close(); }},
                      StoreEnding{"PcStopsAcknowledging",
                                  [](test::ScriptedPeer& pc) {
                                      // One unacknowledged 'Y' here and nine in the loop make ten
                                      // attempts, after which the server gives up the link.
                                      pc.send('D', "more").expect_any('Y', Answer::none);
                                      for (int i = 1; i < 10; ++i) pc.expect_any('Y', Answer::none);
                                  }},
                      StoreEnding{
                          "PcRestartsTheLink",
                          [](test::ScriptedPeer& pc) {
                              // The ENQ comes where a 'D' or '*' is due. The new log-on is
                              // accepted, and the half-received file must be gone all the same.
                              pc.send_raw({ENQ}).expect_raw({ACK}).restart_sequences().send('1', "secret").expect('Y');
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnswerServerTest, StoreStoppedAtTheProgressQuestionKeepsTheOldFile) {
    connected();
    pc().send('>', transfer(k_text, k_rtf, 1, "REPORT.TXT")).expect('Y');
    pc().send('D', "replacement").expect('Y').send('*');
    // The PC agrees at 0 percent and declines at 100, when the translation is done. The old file
    // must therefore stay in place until that last answer.
    pc().expect('%', Bytes{0, 0, '0', '%'}).send('Y').expect('%', Bytes{0, 100, '1', '0', '0', '%'}).send('N');
    pc().expect('E', error_bytes(PeerError::cancelled));
    serve();
    EXPECT_EQ(read_file(hd / "REPORT.TXT"), "Hi\r");
    EXPECT_EQ(test::folder_names(hd), (std::vector<std::string>{"Letters", "REPORT.TXT", "table.dif"}));
}

TEST_F(AnswerServerTest, StoreRefusesNamesThatAreNoPlainNameInTheFolder) {
    const std::string refused[] = {"../escape", "a/b", ".hidden", "._REPORT.TXT", "x:y", "", "..", "tab\there"};
    connected();
    for (const auto& name : refused)
        pc().send('>', transfer(k_text, k_text, 1, name)).expect('E', error_bytes(PeerError::name_refused));
    // This name has an acceptable form but matches the folder Letters regardless of case, so the
    // failure comes at opening.
    pc().send('>', transfer(k_text, k_text, 1, "letters")).expect('E', error_bytes(PeerError::open_failed));
    pc().send('>', transfer(k_dif, k_rtf, 1, "x.rtf")).expect('E', error_bytes(PeerError::no_translator));
    serve();
    // Looks one level up, where "../escape" would have landed.
    EXPECT_EQ(test::folder_names(tmp.path()), (std::vector<std::string>{"hd", "spare"}));
    EXPECT_EQ(test::folder_names(hd), (std::vector<std::string>{"Letters", "REPORT.TXT", "table.dif"}));
}

TEST_F(AnswerServerTest, TranslateSendsBackDifAsCommaValues) {
    connected();
    pc().send('R', transfer(k_dif, k_csv, 1, "PEOPLE.DIF")).expect('Y');
    // The first 20 bytes end right after the word DATA, before its CR LF, so the server has to
    // join the blocks before it reads lines.
    pc().send('D', std::string_view(k_dif_fixture).substr(0, 20)).expect('Y');
    pc().send('D', std::string_view(k_dif_fixture).substr(20)).expect('Y').send('*');
    translation_progress();
    pc().expect('*').send('Y');
    pc().expect('D', "Name,3\r\n").send('Y').expect('*').send('Y');
    serve();
}

TEST_F(AnswerServerTest, TranslateOfADamagedDocumentIsAnError) {
    connected();
    pc().send('R', transfer(k_rtf, k_text, 0, "BROKEN.RTF")).expect('Y');
    pc().send('D', "not rtf at all").expect('Y').send('*');
    // The error takes the place of the 100 percent report, and the PC has nothing more to answer.
    pc().expect('%', Bytes{0, 0, '0', '%'}).send('Y').expect('E', error_bytes(PeerError::damaged_source));
    serve();
}

TEST_F(AnswerServerTest, UnexpectedBlockInsideATransferAbandonsIt) {
    connected();
    pc().send('R', transfer(k_text, k_rtf, 1, "A.TXT")).expect('Y');
    // The '3' is refused and not carried out; the server is then back to taking requests, as the
    // '9' shows.
    pc().send('3').expect('E', error_bytes(PeerError::bad_message));
    pc().send('9').expect_any('P').send('Y').expect('*');
    serve();
}

TEST_F(AnswerServerTest, LinkRestartNeedsANewLogOn) {
    connected();
    pc().send_raw({ENQ}).expect_raw({ACK}).restart_sequences();
    // The restart also ends the log-on. A refused request leaves the link up, so the password can
    // follow without another ENQ.
    pc().send('3').expect('E', error_bytes(PeerError::logon_rejected));
    pc().send('1', "secret").expect('Y');
    serve();
}

TEST_F(AnswerServerTest, ReplyThePcRejectsIsSentAgain) {
    connected();
    // The NAK makes the server send the same 'Y' once more. The second '4' shows that both sides
    // still agree on the block numbers.
    pc().send('4').expect('Y', "", Answer::nak).expect('Y');
    pc().send('4').expect('Y');
    serve();
}

TEST_F(AnswerServerTest, RequestsMeantForAPcAreRefused) {
    connected();
    pc().send('6', records({file_entry("REPORT.TXT", 3, "TEXT", "ttxt")}))
        .expect('E', error_bytes(PeerError::not_supported));
    pc().send('Q').send('Y');  // unknown types and stray replies get no answer
    pc().send('8');
    serve();
}

TEST_F(AnswerServerTest, MalformedTransferRequestIsRefused) {
    connected();
    // Four bytes end in the middle of the 8-byte header, before the target format.
    pc().send('<', Bytes{0, 2, 0, 41}).expect('E', error_bytes(PeerError::bad_message));
    serve();
}

TEST_F(AnswerServerTest, SilentPcDuringATransferEndsTheConnectionNotTheServer) {
    connected();
    pc().send('<', transfer(k_text, k_rtf, 1, "REPORT.TXT"));
    for (int i = 0; i < 10; ++i) pc().expect_any('%', Answer::none);  // never acknowledged
    pc().idle_ticks(1000);  // the PC calls again once this Macintosh has given up
    // A new call numbers its blocks from 0 again, so the peer must do the same before it logs on.
    pc().restart_sequences();
    connected();
    serve();
}

}  // namespace
}  // namespace cfyremote
