/*
 * Checks the trace file as text: bytes sent and received, named records, file names and failures
 * to open. A typical test sets trace_On, opens the trace, feeds it bytes or records, and closes it
 * before reading the file back to compare the whole with a golden file or search for a part. Bytes
 * are gathered into lines marked O: or I:, with " :" for a continuation, and the column count
 * includes those two marker characters.
 */
#include "diag/trace.h"

#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"

namespace cfy::diag {
namespace {

class TraceTest : public test::ProgramTest {
protected:
    void open() {
        trace_state().trace_On = true;
        trace_open();
        trace_level(2);
    }
    std::string closed_file(const char* name = "Trace") {
        trace_close();
        return test::read_file(name);
    }
    void send(std::string_view bytes) {
        // The cast keeps bytes above 0x7f from turning negative where char is signed: \xff arrives
        // as 255.
        for (char c : bytes) trace_byte(static_cast<std::uint8_t>(c), k_trace_sent);
    }
    void receive(std::string_view bytes) {
        for (char c : bytes) trace_byte(static_cast<std::uint8_t>(c), k_trace_received);
    }
};

TEST_F(TraceTest, DirectionLinesAndHeader) {
    open();
    send("AB");
    receive("CD");
    EXPECT_EQ(closed_file(), test::golden("trace_directions.txt"));
}

TEST_F(TraceTest, CrLfThenContinuationLine) {
    open();
    receive("\r\nx");
    EXPECT_EQ(closed_file(), test::golden("trace_crlf.txt"));
}

// The marker takes two columns, so 69 characters reach column 71, past 70, and <Esc> goes whole to
// the next line. One character fewer leaves it where it is.
TEST_F(TraceTest, EscapeBeyondColumn70StartsContinuation) {
    open();
    receive(std::string(69, 'a'));  // column 71 after these
    receive("\x1b");
    std::string text = closed_file();
    EXPECT_NE(text.find("\nI:" + std::string(69, 'a') + "\n :<Esc>"), std::string::npos) << text;
}

TEST_F(TraceTest, EscapeAtColumn70StaysOnTheLine) {
    open();
    receive(std::string(68, 'a'));  // column 70
    receive("\x1b");
    std::string text = closed_file();
    EXPECT_NE(text.find("\nI:" + std::string(68, 'a') + "<Esc>"), std::string::npos) << text;
}

TEST_F(TraceTest, SpaceAndPeriodExchangedAndNamedBytes) {
    open();
    // A blank is shown as a period, so a real period has to be named <Pd> to be told apart.
    send("a b.c\x09\x01\xff");
    std::string text = closed_file();
    EXPECT_NE(text.find("\nO:a.b<Pd>c<Ht><01><ff>"), std::string::npos) << text;
}

TEST_F(TraceTest, LongLineWrapsAfterColumn80) {
    open();
    send(std::string(85, 'z'));
    std::string text = closed_file();
    // Marker and 79 characters make 81 columns: the character that passes column 80 is still
    // written, and the break comes before the next one, leaving 85 - 79 = 6.
    EXPECT_NE(text.find("\nO:" + std::string(79, 'z') + "\n :" + std::string(6, 'z')), std::string::npos) << text;
}

TEST_F(TraceTest, NoteBetweenBytesStartsNewLine) {
    open();
    send("A");
    trace_note("between");
    send("B");
    std::string text = closed_file();
    EXPECT_NE(text.find("\nO:A\nNote:<between>\n\nO:B"), std::string::npos) << text;
}

TEST_F(TraceTest, TypedRecords) {
    open();
    trace_int("Error No", 106);
    trace_long("Update Undefined Window", 70000);
    trace_function("modem", 12, -1);
    trace_longjump("msg", 321, 3);
    trace_setjump("remotefs", 99, 3);
    trace_status(std::string(80, 's'));
    trace_log("a log line\n");
    trace_str("Version", "CFYWIN 6.00");
    trace_str("OPTIONS Set", std::string(75, 'o'));
    EXPECT_EQ(closed_file(), test::golden("trace_records.txt"));
}

TEST_F(TraceTest, RecordsDoNothingWhileOff) {
    trace_note("nobody");
    trace_byte('A', k_trace_sent);
    EXPECT_FALSE(std::filesystem::exists("Trace"));
}

TEST_F(TraceTest, SecondOpeningInOneRunIsTrace1WithItsOwnHeader) {
    open();
    trace_note("first");
    trace_close();
    trace_open();
    trace_note("second");
    std::string second = closed_file("Trace.1");
    // Searching backwards from position 0 can match at the start alone, so this asks for the
    // header at the top of the file.
    EXPECT_EQ(second.rfind("Crossferry Trace 03/14/91 09:26:53\n\n", 0), 0u) << second;
    EXPECT_EQ(second.find("first"), std::string::npos);
    EXPECT_NE(test::read_file("Trace").find("first"), std::string::npos);
}

TEST_F(TraceTest, CommitLevelBounds) {
    trace_level(7);
    EXPECT_EQ(trace_state().commit_level, 1);
    trace_level(-1);
    EXPECT_EQ(trace_state().commit_level, 1);
    trace_level(3);
    EXPECT_EQ(trace_state().commit_level, 3);
}

TEST_F(TraceTest, CommittedTextIsOnDiskBeforeClose) {
    open();
    trace_note("on disk");
    // Read before the trace is closed, with the commit level 2 that open() sets.
    EXPECT_NE(test::read_file("Trace").find("Note:<on disk>"), std::string::npos);
}

// A secret shows as one star whatever its length; a held byte is written once the caller
// knows whether it is secret.
TEST_F(TraceTest, MaskedBytesShowAsOneStarWhateverTheirLength) {
    open();
    trace_mask(true);
    send("secret");
    trace_mask(false);
    send("x");
    trace_mask(true);
    send("s");
    trace_mask(false);
    send("y");
    // The argument of trace_release is the number of leading held bytes to mask: of LT the L
    // becomes a star and the T stays, while 0 shows AB in full.
    trace_hold();
    send("LT");
    trace_release(1);
    trace_hold();
    send("AB");
    trace_release(0);
    std::string text = closed_file();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("O:*x*y*TAB"), std::string::npos) << text;
}

// A trace planted as a link is not written through: the user is told which name.
TEST_F(TraceTest, ATraceThatIsALinkIsRefusedByNameAndItsTargetKept) {
    cfy::testing::TempDir elsewhere;
    const std::filesystem::path precious = elsewhere.path() / "precious.txt";
    test::write_file(precious, "precious");
    std::filesystem::create_symlink(precious, "Trace");
    open();
    EXPECT_FALSE(trace_state().trace_Active);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Could not open Trace File Trace: it is a link, which is not followed");
    EXPECT_EQ(test::read_file(precious), "precious");
}

TEST_F(TraceTest, RecordsAreCutAt255Characters) {
    open();
    trace_note(std::string(400, 'n'));
    std::string text = closed_file();
    // "Note:<" is 6 characters and 248 more make 254, or 255 with the line end; the closing
    // bracket is lost in the cut.
    EXPECT_NE(text.find("\nNote:<" + std::string(248, 'n') + "\nTrace Closed"), std::string::npos) << text;
}

TEST_F(TraceTest, UncreatableFileLeavesTracingOff) {
    std::filesystem::create_directory("Trace");
    trace_open();
    EXPECT_FALSE(trace_state().trace_Active);
    EXPECT_EQ(trace_state().file_counter, 1);
}

}  // namespace
}  // namespace cfy::diag
