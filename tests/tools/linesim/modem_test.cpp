/*
 * Exercises the Modem state machine on a clock that moves only when a test says so. Typed bytes go
 * in through from_dte(), time passes through tick(), and the two take_ calls fetch what the modem
 * has for the terminal and for the line. A call moves the phase from command through dialing or
 * answering to online, and the escape sequence leads to online_command with the call still up. The
 * far end is played by far_end_present() and control().
 */
#include "tools/linesim/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linesim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A modem on a made-up clock: type at it, let time pass, read what it said.
class ModemFixture : public ::testing::Test {
protected:
    // Its 500 ms and 2 s are the source of most waits in the tests below; changing them means
    // changing those too.
    static ModemConfig default_config() {
        ModemConfig config;
        config.connect_delay = milliseconds(500);
        config.ring_interval = seconds(2);
        config.line_baud = 19200;
        return config;
    }

    // Replaces any earlier modem, along with its settings and unread output, but keeps the clock
    // where it is.
    void make(const ModemConfig& config) { m_modem.emplace(config, m_now); }
    // Builds the modem on first use. A test that wants its own configuration calls make() first,
    // and one that resets m_modem gets a fresh default modem at the next call.
    Modem& modem() {
        if (!m_modem) {
            make(default_config());
        }
        return *m_modem;
    }
    void type(const std::string& text) {
        modem().from_dte(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), m_now);
    }
    // Jumps in one step and ticks once at the end. Tests that expect several timed events
    // therefore wait for them one by one.
    void wait(Duration pause) {
        m_now += pause;
        modem().tick(m_now);
    }
    // Fetching also clears, so a second call returns only what was said since the first.
    std::string said() { return modem().take_to_dte(); }
    std::string sent_to_line() {
        const auto bytes = modem().take_to_line();
        return {bytes.begin(), bytes.end()};
    }
    // Dials with echo off and word results, and clears what was said.
    void connect() {
        modem().far_end_present(true, m_now);
        type("ATE0\r");
        type("ATD5551234\r");
        wait(milliseconds(500));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(modem().phase(), ModemPhase::online);
        said();
    }

    // Shared by all calls to the modem and kept when the modem is replaced, so time never runs
    // backwards within a test.
    TimePoint m_now{};
    std::optional<Modem> m_modem;
};

TEST_F(ModemFixture, CommandsAndTheirReplies) {
    struct Case {
        std::string typed;
        std::string reply;
    };
    // A reply starts with the echo of the typed line. Word results stand between line ends, while
    // after V0 a bare digit and a carriage return follow. In "ATE0\rAT\r" the first line is still
    // echoed and the second is not. The last row types 262 characters before the carriage return:
    // they are all echoed, yet the line is refused with a single ERROR.
    const std::vector<Case> cases = {
        {"AT\r", "AT\r\r\nOK\r\n"},
        {"at\r", "at\r\r\nOK\r\n"},
        {"noise AT\r", "noise AT\r\r\nOK\r\n"},
        {"ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        {"ATV0\r", "ATV0\r0\r"},
        {"ATQ1\rAT\r", "ATQ1\rAT\r"},
        {"ATE0V0X0Q0S0=0\r", "ATE0V0X0Q0S0=0\r0\r"},
        {"ATE0V0\rATHZS0=0\r", "ATE0V0\r0\r\r\nOK\r\n"},  // Z restores words and echo
        {"ATS0=5\rATS0?\r", "ATS0=5\r\r\nOK\r\nATS0?\r\r\n005\r\n\r\nOK\r\n"},
        {"ATS12?\r", "ATS12?\r\r\n050\r\n\r\nOK\r\n"},
        {"ATS7=\rATS7?\r", "ATS7=\r\r\nOK\r\nATS7?\r\r\n000\r\n\r\nOK\r\n"},
        {"ATS0=256\r", "ATS0=256\r\r\nERROR\r\n"},
        {"ATS100=1\r", "ATS100=1\r\r\nERROR\r\n"},
        {"ATS=1\r", "ATS=1\r\r\nERROR\r\n"},
        {"ATS0\r", "ATS0\r\r\nERROR\r\n"},
        {"ATX4\r", "ATX4\r\r\nOK\r\n"},
        {"ATX5\r", "ATX5\r\r\nERROR\r\n"},
        {"ATE2\r", "ATE2\r\r\nERROR\r\n"},
        {"ATL2M1B0\r", "ATL2M1B0\r\r\nOK\r\n"},
        {"AT E1 Q0 V1\r", "AT E1 Q0 V1\r\r\nOK\r\n"},
        {"ATI\r", "ATI\r\r\nLINESIM\r\n\r\nOK\r\n"},
        {"AT&F&C1&D2&K0&W\r", "AT&F&C1&D2&K0&W\r\r\nOK\r\n"},
        {"AT&Z\r", "AT&Z\r\r\nERROR\r\n"},
        {"AT&\r", "AT&\r\r\nERROR\r\n"},
        {"ATJ\r", "ATJ\r\r\nERROR\r\n"},
        {"ATE0J\rAT\r", "ATE0J\r\r\nERROR\r\n\r\nOK\r\n"},  // commands before the error count
        {"ATH\r", "ATH\r\r\nOK\r\n"},
        {"ATH1\r", "ATH1\r\r\nOK\r\n"},
        {"ATO\r", "ATO\r\r\nNO CARRIER\r\n"},  // nothing to go back to
        {"ATA\r", "ATA\r\r\nNO CARRIER\r\n"},  // no call to answer
        {"ATDT555X\r", "ATDT555X\r\r\nERROR\r\n"},
        {"AT" + std::string(260, 'E') + "\r", "AT" + std::string(260, 'E') + "\r\r\nERROR\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh modem for each row keeps settings such as E0 or Q1 from leaking into the next.
        m_modem.reset();
        type(c.typed);
        EXPECT_EQ(said(), c.reply) << "typed: " << c.typed;
    }
}

TEST_F(ModemFixture, DialConnectsAfterTheDelayAndCarriesData) {
    modem().far_end_present(true, m_now);
    type("ATDT5551234\r");
    // Only the echo so far: the result has to wait for the connect delay.
    EXPECT_EQ(said(), "ATDT5551234\r");
    EXPECT_EQ(modem().next_deadline(), m_now + milliseconds(500));
    wait(milliseconds(499));
    EXPECT_EQ(said(), "");
    wait(milliseconds(1));
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");
    EXPECT_TRUE(modem().carrying_data());
    type("hello\r");
    EXPECT_EQ(said(), "");  // no echo in data mode
    // In data mode a carriage return is an ordinary byte and passes through with the rest.
    EXPECT_EQ(sent_to_line(), "hello\r");
}

TEST_F(ModemFixture, DialOutcomesByResultSet) {
    struct Case {
        DialOutcome outcome;
        bool far_end_present;
        int result_set;
        std::string result;
    };
    // The X setting decides which results may be named; the others fall back to NO CARRIER. A busy
    // line gives BUSY at X3 and X4 but not at X0, and a missing dial tone is named at X2 but not
    // at X3.
    const std::vector<Case> cases = {
        {DialOutcome::answer, true, 0, "CONNECT"},
        {DialOutcome::answer, true, 1, "CONNECT 19200"},
        {DialOutcome::answer, false, 4, "NO CARRIER"},  // nobody on end B answers
        {DialOutcome::busy, true, 4, "BUSY"},
        {DialOutcome::busy, true, 3, "BUSY"},
        {DialOutcome::busy, true, 0, "NO CARRIER"},
        {DialOutcome::no_carrier, true, 4, "NO CARRIER"},
        {DialOutcome::no_answer, true, 4, "NO ANSWER"},
        {DialOutcome::no_answer, true, 2, "NO CARRIER"},
        {DialOutcome::no_dialtone, true, 2, "NO DIALTONE"},
        {DialOutcome::no_dialtone, true, 3, "NO CARRIER"},
    };
    for (const Case& c : cases) {
        ModemConfig config = default_config();
        config.outcome = c.outcome;
        make(config);
        modem().far_end_present(c.far_end_present, m_now);
        type("ATE0X" + std::to_string(c.result_set) + "\r");
        // Drops the OK for the X command, so the comparison below sees the dial result alone.
        said();
        type("ATD123\r");
        wait(milliseconds(500));
        EXPECT_EQ(said(), "\r\n" + c.result + "\r\n")
            << "outcome " << static_cast<int>(c.outcome) << " X" << c.result_set;
        // Only a CONNECT result leaves the modem online; after every other outcome it must accept
        // commands again.
        const bool connected = c.result.starts_with("CONNECT");
        EXPECT_EQ(modem().phase(), connected ? ModemPhase::online : ModemPhase::command);
    }
}

TEST_F(ModemFixture, NumericConnectResultsForThePc) {
    modem().far_end_present(true, m_now);
    type("AT\r");
    type("ATE0V0X0Q0S0=0\r");
    EXPECT_EQ(said(), "AT\r\r\nOK\r\nATE0V0X0Q0S0=0\r0\r");
    type("ATDT5551234\r");
    wait(milliseconds(500));
    // With V0 and X0 the plain CONNECT is the digit 1, without the speed.
    EXPECT_EQ(said(), "1\r");
}

TEST_F(ModemFixture, DialModifiers) {
    modem().far_end_present(true, m_now);
    type("ATE0\r");
    said();
    type("ATDT9,,w(555) 123-4567@!\r");  // each comma pauses S8 seconds
    // Two commas at the default S8 of 2 s make 4000 ms, and the connect delay brings it to 4500
    // ms. The w, the punctuation and the other signs add no time.
    wait(milliseconds(4499));
    EXPECT_EQ(said(), "");
    wait(milliseconds(1));
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");

    m_modem.reset();
    modem().far_end_present(true, m_now);
    type("ATE0S8=1\rATDP12,3;\r");  // the semicolon returns to command mode
    said();
    // One comma at S8=1 plus the connect delay is 1500 ms. The result is OK instead of CONNECT.
    wait(milliseconds(1500));
    EXPECT_EQ(said(), "\r\nOK\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::command);
}

TEST_F(ModemFixture, KeyDuringDialAbandonsTheCall) {
    modem().far_end_present(true, m_now);
    type("ATE0\rATD123\r\n");  // a trailing line feed does not count as a key
    said();
    EXPECT_EQ(modem().phase(), ModemPhase::dialing);
    type("x");
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::command);
    // Longer than the connect delay, to show that the abandoned call does not connect after all.
    wait(seconds(1));
    EXPECT_EQ(said(), "");
}

TEST_F(ModemFixture, EscapeWithGuardTimesThenHangUp) {
    connect();
    type("data");
    // S12 counts in steps of 20 ms and starts at 50, so the line must be silent for one second
    // before and after the plus signs.
    wait(seconds(1));
    type("+++");
    wait(milliseconds(999));
    EXPECT_EQ(said(), "");
    wait(milliseconds(1));
    EXPECT_EQ(said(), "\r\nOK\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::online_command);
    EXPECT_EQ(sent_to_line(), "data");  // the escape never reaches the far end
    // The escape only switches to commands; the call itself goes on until ATH.
    EXPECT_FALSE(modem().take_call_ended());

    type("ATD123\r");
    EXPECT_EQ(said(), "\r\nERROR\r\n");  // still connected
    type("ATH\r");
    EXPECT_EQ(said(), "\r\nOK\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::command);
    EXPECT_TRUE(modem().take_call_ended());
    // The flag is cleared by reading it, so the end of a call is reported once.
    EXPECT_FALSE(modem().take_call_ended());
}

TEST_F(ModemFixture, EscapeWithoutGuardAfterIsData) {
    connect();
    wait(seconds(2));
    type("+++");
    // 550 ms is short of the one-second guard time, so the plus signs count as data and reach the
    // line in order, ahead of the text after them.
    wait(milliseconds(550));
    type("ATHZS0=0\r");
    wait(seconds(2));
    EXPECT_EQ(said(), "");
    EXPECT_EQ(modem().phase(), ModemPhase::online);
    EXPECT_EQ(sent_to_line(), "+++ATHZS0=0\r");
}

TEST_F(ModemFixture, ReturnToDataModeWithAto) {
    connect();
    wait(seconds(1));
    type("+++");
    wait(seconds(1));
    said();
    type("ATO\r");
    // Going back to data mode announces the connection again, although no new call was made.
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");
    EXPECT_TRUE(modem().carrying_data());
    type("more");
    EXPECT_EQ(sent_to_line(), "more");
}

TEST_F(ModemFixture, ShorterGuardTimeFromS12) {
    connect();
    type("+++");  // too soon after connecting
    // Two seconds of silence afterwards do not help, because the silence before the plus signs was
    // missing.
    wait(seconds(2));
    EXPECT_EQ(sent_to_line(), "+++");

    m_modem.reset();
    modem().far_end_present(true, m_now);
    // S12=10 means ten steps of 20 ms.
    type("ATE0S12=10\rATD1\r");  // 200 ms
    wait(milliseconds(500));
    said();
    wait(milliseconds(200));
    type("+++");
    wait(milliseconds(200));
    EXPECT_EQ(said(), "\r\nOK\r\n");
}

TEST_F(ModemFixture, FarEndLeavingDropsTheCarrier) {
    connect();
    modem().far_end_present(false, m_now);
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::command);
    EXPECT_TRUE(modem().take_call_ended());
}

TEST_F(ModemFixture, ClosingEndAHangsUpAndRestoresFactorySettings) {
    connect();
    modem().dte_closed(m_now);
    EXPECT_EQ(modem().phase(), ModemPhase::command);
    EXPECT_TRUE(modem().take_call_ended());
    // Nothing is said, unlike when the far end leaves: the program that would read it has gone.
    EXPECT_EQ(said(), "");
    // connect() had switched the echo off, so this shows that the factory profile is back.
    EXPECT_TRUE(modem().profile().echo);
    type("AT\r");
    EXPECT_EQ(said(), "AT\r\r\nOK\r\n");
}

TEST_F(ModemFixture, RunTimeControlOfTheFarEnd) {
    modem().far_end_present(true, m_now);
    type("ATE0\r");
    said();
    // The outcome stays in force for later dials until another one is set, whereas drop acts on
    // the current call.
    modem().control(ControlCommand::busy, m_now);
    type("ATD1\r");
    wait(milliseconds(500));
    EXPECT_EQ(said(), "\r\nBUSY\r\n");
    modem().control(ControlCommand::answer, m_now);
    type("ATD1\r");
    wait(milliseconds(500));
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");
    modem().control(ControlCommand::drop, m_now);
    EXPECT_EQ(said(), "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(modem().take_call_ended());
}

TEST_F(ModemFixture, IncomingCallRingsAndAutoAnswersAfterS0Rings) {
    modem().far_end_present(true, m_now);
    type("ATE0S0=2\r");
    said();
    modem().control(ControlCommand::ring, m_now);
    // The first ring comes at once, the next after the ring interval. With S0=2 the second ring
    // starts the answering, which again takes the connect delay.
    EXPECT_EQ(said(), "\r\nRING\r\n");
    EXPECT_EQ(modem().profile().s[s_ring_count], 1);
    wait(milliseconds(1999));
    EXPECT_EQ(said(), "");
    wait(milliseconds(1));
    EXPECT_EQ(said(), "\r\nRING\r\n");
    EXPECT_EQ(modem().phase(), ModemPhase::answering);
    wait(milliseconds(500));
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");
    EXPECT_TRUE(modem().carrying_data());
}

TEST_F(ModemFixture, AtaAnswersARingingCallAtOnce) {
    modem().far_end_present(true, m_now);
    modem().control(ControlCommand::ring, m_now);
    type("ATA\r");
    // RING stands before the echo because the call came in before ATA was typed.
    EXPECT_EQ(said(), "\r\nRING\r\nATA\r");
    wait(milliseconds(500));
    EXPECT_EQ(said(), "\r\nCONNECT 19200\r\n");
}

TEST_F(ModemFixture, WithoutS0TheCallRingsOnUntilItStops) {
    modem().far_end_present(true, m_now);
    modem().control(ControlCommand::ring, m_now);
    wait(seconds(2));
    wait(seconds(2));
    // Rings at 0, 2 and 4 seconds; each wait ends exactly on a due time.
    EXPECT_EQ(said(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");
    EXPECT_EQ(modem().profile().s[s_ring_count], 3);
    modem().control(ControlCommand::drop, m_now);
    EXPECT_FALSE(modem().next_deadline().has_value());
    wait(seconds(10));
    EXPECT_EQ(said(), "");
    // Once the caller gives up, the ring counter starts from zero again.
    EXPECT_EQ(modem().profile().s[s_ring_count], 0);
}

TEST_F(ModemFixture, CallingFarEndRingsWhilePresentAndCallsAgainAfterHangUp) {
    ModemConfig config = default_config();
    config.far_end_calls = true;
    make(config);
    EXPECT_FALSE(modem().next_deadline().has_value());  // nobody on end B: no call
    type("ATE0V0S0=1\r");
    said();
    modem().far_end_present(true, m_now);
    // No time passes, but the tick lets the call that is now possible begin.
    wait(Duration::zero());
    EXPECT_EQ(said(), "2\r");
    wait(milliseconds(500));
    // Numeric results: 2 is RING, 14 is CONNECT 19200 and 3 is NO CARRIER.
    EXPECT_EQ(said(), "14\r");
    modem().control(ControlCommand::drop, m_now);
    EXPECT_EQ(said(), "3\r");
    wait(milliseconds(1999));
    EXPECT_EQ(said(), "");
    wait(milliseconds(1));
    EXPECT_EQ(said(), "2\r");  // the far end is still there and calls again
}

TEST_F(ModemFixture, FarEndLeavingStopsTheRinging) {
    modem().far_end_present(true, m_now);
    modem().control(ControlCommand::ring, m_now);
    said();
    modem().far_end_present(false, m_now);
    // Five seconds cover two more ring times, so ringing that went on would be noticed.
    wait(seconds(5));
    EXPECT_EQ(said(), "");
}

TEST_F(ModemFixture, IdleModemHasNoDeadline) {
    type("AT\r");
    // Without a deadline the caller need not wake up until something arrives.
    EXPECT_FALSE(modem().next_deadline().has_value());
}

}  // namespace
}  // namespace linesim
