/*
 * Runs modem dialling, answering and hanging up against a scripted modem, on a port and clock that
 * the test environment supplies. A test changes the global settings or the modem's answers, queues
 * key presses or Stop clicks, and then calls mdmconnect or mdmhangup. It judges the outcome by the
 * returned code, the exact bytes sent, and the boxes and dialog lines shown. Key presses and
 * clicks must be queued before the call, or from a hook inside it, because the call does not
 * return until the dialling has ended. An open Modem Connection dialog or terminal is left for the
 * caller to close.
 */
#include "link/modem.h"

#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "link/link_screen.h"
#include "link/progress.h"
#include "platform/clock.h"
#include "platform/kit/headless.h"
#include "screens/terminal.h"
#include "tests/support/fake_modem.h"

namespace cfy::link {
namespace {

// A tick is about 54.95 ms, so 40 of them make 2198 ms: the silence after the last byte that ends
// a modem's result.
constexpr std::int64_t k_modem_silence_ms = 2198;  // 40 ticks

// env is declared before modem because the fake modem is attached to it. The settings are globals,
// so SetUp puts a tone-dialled modem call in place and a test overrides what it needs.
class ModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.open_port();
        core::settings().via = k_via_modem;
        core::settings().dial = k_dial_tone;
        core::phone() = "5551234";
    }

    // Looks up the dialog at the time of the call, so it works only while the dialog is open. That
    // holds after a failed mdmconnect too, as the busy-line test relies on.
    [[nodiscard]] std::string line_text(int control) {
        return kit::kit_get_control_text(kit::top_dialog(core::k_modem_connection_dialog), control);
    }

    test::LinkEnvironment env;
    test::FakeModem modem{env};
};

// ---- dialling

TEST_F(ModemTest, ToneDiallingSetsUpDialsAndConnects) {
    // The set-up command's V0 asks for numeric results, in which 1 means connected and a CR ends
    // the result.
    modem.answers["ATDT5551234"] = "1\r";
    EXPECT_EQ(mdmconnect(), 0);
    // The order is fixed: a bare AT, the set-up, then the dial command. S0=0 keeps the modem from
    // answering calls by itself.
    EXPECT_EQ(modem.sent_text(), "AT\rATE0V0X0Q0S0=0\rATDT5551234\r");
    EXPECT_TRUE(conndlg_is_open()) << "the caller closes the dialog";
    EXPECT_NE(line_text(5).find("Now Dialing"), std::string::npos);
    EXPECT_NE(line_text(6).find("5551234"), std::string::npos);
    EXPECT_TRUE(env.kit.boxes.empty());
}

TEST_F(ModemTest, DialPrefixFollowsTheDialSetting) {
    struct Case {
        int dial;
        const char* command;
    };
    for (const Case c : {Case{core::code(k_dial_tone), "ATDT5551234"}, Case{core::code(k_dial_pulse), "ATDP5551234"},
                         Case{core::code(k_dial_mixed), "ATD5551234"}}) {
        SCOPED_TRACE(c.command);
        core::settings().dial = static_cast<core::Dial>(c.dial);
        modem.commands.clear();
        // A result in words is accepted as well, although the set-up asked for numbers.
        modem.answers[c.command] = "CONNECT 2400\r\n";
        EXPECT_EQ(mdmconnect(), 0);
        // The bare AT and the set-up come first, so the dial command is at index 2. The list is
        // cleared on every round to keep that index right.
        ASSERT_EQ(modem.commands.size(), 3u);
        EXPECT_EQ(modem.commands[2], c.command);
        // mdmconnect leaves the dialog open, so it is closed here before the next round.
        conndlg_close();
    }
}

TEST_F(ModemTest, OnlyConnectResultsCountAsConnected) {
    struct Case {
        const char* result;
        int code;
    };
    // Numbers must be one of the connect codes, while words need only begin with CONNECT, so
    // "CONNECTED!" passes. "OK" reports a command that worked, not a connection, and counts as
    // 130.
    const Case cases[] = {{"1", 0},
                          {"5", 0},
                          {"10", 0},
                          {"11", 0},
                          {"12", 0},
                          {"14", 0},
                          {"CONNECT", 0},
                          {"CONNECT 19200", 0},
                          {"CONNECTED!", 0},
                          {"2", 130},
                          {"3", 130},
                          {"7", 130},
                          {"NO CARRIER", 130},
                          {"OK", 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(modem_connected_result(c.result), c.code == 0);
    }
    // One refused result goes through a whole dial, to show that the classification reaches
    // mdmconnect's return code.
    modem.answers["ATDT5551234"] = "3\r";
    EXPECT_EQ(mdmconnect(), 130);
}

TEST_F(ModemTest, BusyLineEndsInNotAnsweringAboutTwoSecondsAfterItsLastByte) {
    modem.answers["ATDT5551234"] = "7\r";
    modem.delay_ms = 1000;
    EXPECT_EQ(mdmconnect(), 130);
    // Measured from the last answer byte rather than from the dial command, so the modem's own
    // delay of 1000 ms does not count. The result must come between 2198 and 2448 ms after that
    // byte.
    const std::int64_t after_last_byte = env.now_ms() - modem.last_answer_byte_ms;
    EXPECT_GE(after_last_byte, k_modem_silence_ms);
    EXPECT_LE(after_last_byte, k_modem_silence_ms + 250);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Modem Connection Error = 130 The Remote System is not Answering");
    EXPECT_GE(env.kit.beeps, 1);
    EXPECT_NE(line_text(7).find("The Remote System is not Answering"), std::string::npos);
    EXPECT_EQ(diag::error_state().errorNo, 130);
    // Tells a caller that this error has already been shown in a box.
    EXPECT_TRUE(mdmreported(130));
}

TEST_F(ModemTest, SilenceAfterDiallingEndsAfterTheDialTimeout) {
    const std::int64_t start = env.now_ms();
    EXPECT_EQ(mdmconnect(), 130);
    // The dial command has no scripted answer here, so the full dial time-out must pass. The upper
    // bound leaves 2 * 2198 + 500 = 4896 ms for everything else in the call.
    const std::int64_t dial_ms = platform::ticks_to_ms(k_dial_timeout_ticks);
    EXPECT_GE(env.now_ms() - start, dial_ms);
    EXPECT_LE(env.now_ms() - start, dial_ms + 2 * k_modem_silence_ms + 500);
}

TEST_F(ModemTest, SilentModemIsNotResponding) {
    // The star in the key stands for the ring count. Without this answer the set-up command meets
    // silence.
    modem.answers.erase("ATE0V0X0Q0S0=*");
    EXPECT_EQ(mdmconnect(), 117);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Modem Connection Error = 117 Your Modem is not Responding - Check Comm Settings");
    EXPECT_EQ(modem.commands.size(), 2u) << "nothing is dialled";
}

// With no screen installed the dial still runs and fails as before, showing nothing, and
// terminal dialling, which needs the user's answer, ends at once as cancelled.
TEST_F(ModemTest, WithoutAScreenNothingIsShownAndTerminalDiallingIsCancelled) {
    link_screen() = LinkScreen{};
    modem.answers.erase("ATE0V0X0Q0S0=*");
    EXPECT_EQ(mdmconnect(), 117);
    EXPECT_TRUE(env.kit.boxes.empty());
    EXPECT_TRUE(kit::dialog_stack().empty());
    for (int dial : {core::code(k_dial_manual), core::code(k_dial_script)}) {
        core::settings().dial = static_cast<core::Dial>(dial);
        EXPECT_EQ(mdmconnect(), 105) << dial;
    }
    EXPECT_FALSE(screens::term_active());
}

TEST_F(ModemTest, NumberTooLongForTheDialCommandIsNotDialled) {
    // With "ATDT" in front, 62 digits make 66 characters, one too many; 61 digits make 65 and are
    // dialled. The refusal comes after the set-up, hence the two commands already sent.
    core::phone() = std::string(62, '9');
    EXPECT_EQ(mdmconnect(), 118);
    EXPECT_EQ(modem.commands.size(), 2u);
    core::phone() = std::string(61, '9');
    modem.answers["ATDT" + core::phone()] = "1\r";
    EXPECT_EQ(mdmconnect(), 0);
}

TEST_F(ModemTest, StopWhilePreparingUnwindsWithoutTheModemBox) {
    // Queued before the call, so Stop is met while the modem is still being prepared. That wait
    // unwinds with a signal instead of returning 105, and no box appears.
    env.kit.press(core::k_modem_connection_dialog, 4);
    auto signal = test::run_caught([] { (void)mdmconnect(); });
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->value.number(), 3);
    EXPECT_EQ(diag::error_state().errorNo, 105);
    EXPECT_TRUE(env.kit.boxes.empty());
}

TEST_F(ModemTest, StopSeenByTheDialLoopIsBoxed) {
    // Presses Stop only once the dial command has reached the modem, so the dial loop is what
    // finds it. There it becomes a returned 105 with a box, unlike a Stop during preparation.
    modem.on_command = [&](const std::string& command) {
        if (command.rfind("ATDT", 0) == 0) env.kit.press(core::k_modem_connection_dialog, 4);
    };
    EXPECT_EQ(mdmconnect(), 105);
    ASSERT_EQ(env.kit.boxes.size(), 1u);
    EXPECT_EQ(env.kit.boxes[0].text, "Modem Connection Error = 105 Cancelled at your request");
}

TEST_F(ModemTest, UnknownDialSettingIsNotSupported) {
    // 9 is no known dial setting; it is refused before a single byte goes out.
    core::settings().dial = static_cast<core::Dial>(9);
    EXPECT_EQ(mdmconnect(), 123);
    EXPECT_TRUE(modem.sent_text().empty());
}

// ---- the set-up command

TEST_F(ModemTest, AnswerSetupTakesTheRingCount) {
    core::settings().mode = core::k_mode_answer;
    struct Case {
        const char* rings;
        int expected;
    };
    // Unset, zero, negative and non-numeric values all fall back to 1, and 12 is cut to 9, so the
    // count stays a single digit from 1 to 9.
    for (const Case c : {Case{nullptr, 1}, Case{"0", 1}, Case{"-3", 1}, Case{"text", 1}, Case{"5", 5}, Case{"12", 9}}) {
        SCOPED_TRACE(c.rings ? c.rings : "unset");
        test::ScopedEnv rings("NVRINGS", c.rings);
        env.line->clear_sent();
        // When answering, the call succeeds as soon as the set-up is accepted; nothing is dialled.
        EXPECT_EQ(mdmconnect(), 0);
        EXPECT_EQ(modem.sent_text(), "AT\rATE0V0X0Q0S0=" + std::to_string(c.expected) + "\r");
    }
    EXPECT_FALSE(conndlg_is_open()) << "answering shows no Modem Connection dialog";
}

TEST_F(ModemTest, SilentModemWhileAnsweringReturnsQuietly) {
    core::settings().mode = core::k_mode_answer;
    modem.answers.clear();
    // The code is the same 117 as when dialling, but here no box is shown.
    EXPECT_EQ(mdmconnect(), 117);
    EXPECT_TRUE(env.kit.boxes.empty());
}

TEST_F(ModemTest, NvmodemReplacesTheWholeSetup) {
    // The value is sent in upper case and stands in for the bare AT as well as the set-up.
    // NVRINGS, set below, then has no effect.
    test::ScopedEnv setup("NVMODEM", "at&f1e0v0");
    test::ScopedEnv rings("NVRINGS", "4");
    core::settings().mode = core::k_mode_answer;
    modem.answers["AT&F1E0V0"] = "0\r";
    EXPECT_EQ(mdmconnect(), 0);
    EXPECT_EQ(modem.sent_text(), "AT&F1E0V0\r");
}

// ---- manual and scripted dialling

TEST_F(ModemTest, DialScriptSendsCharactersThenCrAndShowsTheReplies) {
    core::settings().dial = k_dial_script;
    // The full stop sends the CR. The script is all that goes out: neither AT nor the set-up
    // command precedes it.
    core::phone() = "ATDT555.";
    modem.answers["ATDT555"] = "CONNECT\r\n";
    env.kit.push([] { screens::term_key(1); });
    EXPECT_EQ(mdmconnect(), 0);
    EXPECT_EQ(modem.sent_text(), "ATDT555\r");
    // 0xAB marks the place where a CR ended a line on the terminal.
    EXPECT_EQ(screens::term_line(0), "ATDT555\xAB");
    EXPECT_EQ(screens::term_line(1), "CONNECT\xAB");
    EXPECT_TRUE(screens::terminal_state().term_ready);
    EXPECT_TRUE(screens::term_active()) << "the caller closes the terminal";
}

TEST_F(ModemTest, DialScriptEscapes) {
    struct Case {
        const char* script;
        const char* sent;
    };
    // A caret turns the next character into its control code: 'M' is 0x4D, less 0x40 gives 0x0D. A
    // backslash sends the next character literally, so a full stop or semicolon loses its special
    // meaning.
    const Case cases[] = {
        {"^M", "\r"},      {"^[x", "\x1Bx"}, {"\\.\\;", ".;"}, {"^1", "^1"},  // not a control character: a plain caret
        {"ab;cd", "abcd"},                                                    // a semicolon only waits
        {"a\\", "a\\"},                                                       // a backslash at the end goes as it is
        {"a^", "a^"},
    };
    core::settings().dial = k_dial_script;
    modem.answers.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        screens::terminal_reset();
        env.line->clear_sent();
        core::phone() = c.script;
        // Key 24 cancels, which is why every case returns 105; the bytes sent up to then are what
        // the case checks.
        env.kit.push([] { screens::term_key(24); });
        EXPECT_EQ(mdmconnect(), 105);
        EXPECT_EQ(modem.sent_text(), c.sent);
    }
}

TEST_F(ModemTest, ManualDiallingPassesKeysUntilAccepted) {
    core::settings().dial = k_dial_manual;
    modem.answers.clear();
    modem.answers["ATDT99"] = "CONNECT\r";
    // The events run in the order they are queued: the typed command with its CR, one empty turn,
    // then the key that accepts the connection.
    env.kit.push([] {
        for (char c : std::string("ATDT99\r")) screens::term_key(c);
    });
    env.kit.push([] {});
    env.kit.push([] { screens::term_key(kit::k_key_accept); });
    EXPECT_EQ(mdmconnect(), 0);
    // Keys go to the modem as typed, with no set-up command before them.
    EXPECT_EQ(modem.sent_text(), "ATDT99\r");
    EXPECT_TRUE(screens::terminal_state().term_ready);
    EXPECT_EQ(kit::main_drawing().texts.at({12, 8}), "Please Dial the Remote System");
}

TEST_F(ModemTest, ManualDiallingOnAPbxSendsACrFirst) {
    core::settings().dial = k_dial_manual;
    core::settings().via = k_via_pbx;
    modem.answers.clear();
    env.kit.push([] { screens::term_key(24); });
    EXPECT_EQ(mdmconnect(), 105);
    // The CR goes out although the user typed nothing but the cancel key. Cancelling at the
    // terminal shows no box.
    EXPECT_EQ(modem.sent_text(), "\r");
    EXPECT_EQ(screens::term_line(0), "\xAB");
    EXPECT_TRUE(env.kit.boxes.empty());
}

// ---- hanging up

TEST_F(ModemTest, HangUpOnlyWhereThisProgramDialledOrAnswered) {
    struct Case {
        int via, dial, mode;
        const char* sent;
    };
    // With manual or scripted dialling in mode 1 nothing is sent, since the user or the script
    // made the call. The last row differs from the manual one only in its mode, 4, and there the
    // hang-up does go out.
    const Case cases[] = {
        {1, core::code(k_dial_tone), 1, ""},
        {core::code(k_via_modem), core::code(k_dial_tone), 1, "+++ATHZS0=0\r"},
        {core::code(k_via_meridian), core::code(k_dial_mixed), 1, "+++ATHZS0=0\r"},
        {core::code(k_via_modem), core::code(k_dial_manual), 1, ""},
        {core::code(k_via_modem), core::code(k_dial_script), 1, ""},
        {core::code(k_via_modem), core::code(k_dial_manual), 4, "+++ATHZS0=0\r"},
    };
    // The modem answers nothing, and mdmhangup must still return 0.
    modem.answers.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.via << " " << c.dial << " " << c.mode);
        core::settings().via = static_cast<core::Via>(c.via);
        core::settings().dial = static_cast<core::Dial>(c.dial);
        core::settings().mode = static_cast<core::Mode>(c.mode);
        env.line->clear_sent();
        EXPECT_EQ(mdmhangup(), 0);
        EXPECT_EQ(modem.sent_text(), c.sent);
    }
}

TEST_F(ModemTest, HangUpEscapeHasAGuardSecondOfSilenceAroundIt) {
    core::settings().via = k_via_modem;
    core::settings().dial = k_dial_tone;
    modem.answers.clear();
    env.line->clear_sent();
    // The three drains take 1099 + 1099 + 3297 = 5495 ms; the check allows 5 ms less for rounding.
    const std::int64_t start = platform::clock().now_ms();
    EXPECT_EQ(mdmhangup(), 0);
    // 20 + 20 + 60 ticks of draining: more than the modem's one-second guard each side.
    EXPECT_GE(platform::clock().now_ms() - start, platform::ticks_to_ms(100) - 5);
    // The escape "+++" carries no CR of its own. The command after it hangs up, resets the modem
    // and turns automatic answering off.
    EXPECT_EQ(modem.sent_text(), "+++ATHZS0=0\r");
}

TEST_F(ModemTest, HangUpAfterScriptedDiallingSendsNothing) {
    core::settings().dial = k_dial_script;
    core::phone() = "ATDT555.";
    // Key 1 accepts the connection whatever the modem replied, so the call counts as made without
    // a CONNECT.
    env.kit.push([] { screens::term_key(1); });
    ASSERT_EQ(mdmconnect(), 0);
    // Drops the script's own bytes, so that what is checked below can come only from the hang-up.
    env.line->clear_sent();
    EXPECT_EQ(mdmhangup(), 0);
    EXPECT_TRUE(modem.sent_text().empty());
}

TEST(ModemReported, OnlyTheModemsOwnBoxedErrors) {
    // 105 is not among the reported codes, even though the dial loop boxes a Stop. The time-outs
    // 106 and 120 come from the block layer, not from the modem.
    for (int code : {105, 106, 117, 118, 120, 124, 130})
        EXPECT_EQ(mdmreported(code), code == 117 || code == 118 || code == 130) << code;
}

}  // namespace
}  // namespace cfy::link
