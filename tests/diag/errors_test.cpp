/*
 * Follows an error from its code to the place that handles it. local_error and remote_error fill
 * one shared error state and return the severity, error_message packs a code for the other side,
 * and raise_error throws to the catcher in force. The tests read the shared state after each call,
 * and the trace file where a record is expected. Because that state outlives a call, some tests
 * set or clear it on purpose first.
 */
#include "diag/errors.h"

#include "diag/trace.h"
#include "tests/support/fixture.h"

namespace cfy::diag {
namespace {

class ErrorsTest : public test::ProgramTest {
protected:
    // The trace is closed before it is read, so that the file is complete. A test that checks
    // several records therefore keeps the text in a variable and searches that.
    std::string trace() {
        diag::trace_close();
        return test::read_file("Trace");
    }
    void open_trace() {
        diag::trace_open();
        diag::trace_level(2);
    }
};

TEST_F(ErrorsTest, LocalErrorInTheTable) {
    open_trace();
    // The return value is the severity, which also follows the code in the trace record, 126:1.
    EXPECT_EQ(diag::local_error(126), 1);
    EXPECT_EQ(diag::error_state().errorNo, 126);
    EXPECT_EQ(diag::error_state().error_Text, "PC Disk is Full");
    EXPECT_NE(trace().find("Note:<Local Error 126:1>"), std::string::npos);
}

TEST_F(ErrorsTest, LocalErrorOutsideTheTable) {
    // A code missing from the table is no failure: it counts as severity 1 and its text is made
    // from the number. Codes 106 and 113 show the other severities, 3 and 2.
    EXPECT_EQ(diag::local_error(128), 1);
    EXPECT_EQ(diag::error_state().error_Text, "Unknown Local Error Code 128");
    EXPECT_EQ(diag::local_error(106), 3);
    EXPECT_EQ(diag::local_error(113), 2);
}

TEST_F(ErrorsTest, EveryCodeHasItsText) {
    for (const auto& e : core::error_table()) {
        // An entry with code 0 ends the table, so a real error cannot use that code.
        if (e.code == 0) break;
        diag::local_error(e.code);
        EXPECT_EQ(diag::error_state().error_Severity, e.severity) << e.code;
        // The fallback text starts with "Unknown", so finding that word would mean that the lookup
        // missed an entry of its own table.
        EXPECT_EQ(diag::error_state().error_Text.find("Unknown"), std::string::npos) << e.code;
    }
}

TEST_F(ErrorsTest, ErrorMessageBytes) {
    struct Case {
        int code;
        std::string expected;
    };
    // A message is the code in two bytes, high byte first, then the severity letter and the text:
    // 999 is 03 E7. The literals are split because F would be read as another hex digit of the
    // escape, and they carry a length of 3 because the first byte can be zero.
    const Case cases[] = {
        {106, std::string("\x00\x6A"
                          "F",
                          3) +
                  "Timeout - Communication Link or Remote Program Failed"},
        {999, std::string("\x03\xE7"
                          "S",
                          3) +
                  "Internal Error"},
        {105, std::string("\x00\x69"
                          "W",
                          3) +
                  "Cancelled at your request"},
        {113, std::string("\x00\x71"
                          "S",
                          3) +
                  "Logon Rejected - Check Settigs and Password"},
    };
    for (const auto& c : cases) {
        auto bytes = core::error_message(c.code);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.code;
    }
    // Three bytes in front and 53 characters of text; no closing zero is sent.
    EXPECT_EQ(core::error_message(106).size(), 56u);
}

TEST_F(ErrorsTest, RemoteErrorRecordsCodeSeverityAndText) {
    open_trace();
    std::string msg = std::string(
                          "\x00\x71"
                          "S",
                          3) +
                      "Logon Rejected - Check Settigs and Password";
    // The letter S comes back as severity 2, the value that local_error(113) gives on the sending
    // side.
    EXPECT_EQ(diag::remote_error(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()), 2);
    EXPECT_EQ(diag::error_state().errorNo, 113);
    EXPECT_EQ(diag::error_state().error_Text, "Logon Rejected - Check Settigs and Password");
    EXPECT_NE(trace().find("Remote Error 113:2:Logon Rejected"), std::string::npos);
}

// A letter that names no severity counts as serious in both modes, never as the severity
// of whatever error came before.
TEST_F(ErrorsTest, RemoteErrorWithUnknownLetterIsSeriousAndHostileTextIsBounded) {
    // Leaves severity 3 behind, so a remote_error that kept the old value would return 3 here.
    diag::local_error(106);  // severity 3
    std::string msg = std::string(
                          "\xFF\xFF"
                          "?",
                          3) +
                      std::string(300, '%') + "%s%n";
    EXPECT_EQ(diag::remote_error(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()), core::k_serious);
    // FF FF must be read as an unsigned number, 65535. The text is cut to 255 characters, and its
    // percent signs are data that no formatting call may interpret.
    EXPECT_EQ(diag::error_state().errorNo, 65535);
    EXPECT_EQ(diag::error_state().error_Text.size(), 255u);
    const std::uint8_t shorter[] = {0x00};
    diag::remote_error(shorter, 1);  // too short to carry anything: nothing read past it
}

// With no earlier error to keep the severity of, a short or letterless E message would
// unwind with 0, which no catcher takes for a failure.
TEST_F(ErrorsTest, RemoteErrorWithoutAnySeverityIsSerious) {
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {{"empty", ""},
                          {"code only", std::string("\x00\x71", 2)},
                          {"unknown letter", std::string("\x00\x71"
                                                         "?",
                                                         3) +
                                                 "Logon Rejected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so that every case starts without an earlier
        // severity.
        diag::errors_reset();
        EXPECT_EQ(diag::remote_error(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size()),
                  core::k_serious);
        EXPECT_EQ(diag::error_state().error_Severity, core::k_serious);
    }
}

TEST_F(ErrorsTest, RaiseReachesTheCatcherWithTraceRecords) {
    open_trace();
    int value = 0;
    {
        // The inner block ends the catcher's life before catcher_active() is checked below.
        diag::CatcherScope catcher;
        try {
            // The error has to be recorded before it is raised: the exception carries severity 3,
            // while the trace takes the number 106 from the error state.
            diag::local_error(106);
            diag::raise_error(core::k_fatal, "msg", 123);
        } catch (const ErrorJumpSignal& signal) {
            value = CatcherScope::caught(signal, "localfs", 45, "Error No").number();
        }
    }
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(diag::catcher_active());
    std::string t = trace();
    EXPECT_NE(t.find("LongJump:<longjmp from 'msg', line: 123, error = 3>"), std::string::npos);
    EXPECT_NE(t.find("SetJump:<Return to setjmp in 'localfs', line: 45, value = 3>"), std::string::npos);
    EXPECT_NE(t.find("Int:<Error No = 106>"), std::string::npos);
}

TEST_F(ErrorsTest, RaiseWithoutCatcherIsAProgramFault) {
    // The death test runs the statement in a child process and looks for "no catcher" in its error
    // output, so the abort does not end the test run.
    EXPECT_DEATH(diag::raise_error(core::k_fatal, "msg", 1), "no catcher");
}

}  // namespace
}  // namespace cfy::diag
