/*
 * Feeds bytes and keys to the terminal window and checks the outcome in three places: the shared
 * terminal_state(), the stored text from term_line() and the texts the headless kit drew. The
 * fixture opens the window before each test, so a test that needs another kind closes it first.
 * Stored text ends a line with the single byte AB, while the drawn text holds the same mark as the
 * UTF-8 pair C2 AB. Screen line n is drawn at y = 36 + 12 * n.
 */
#include "screens/terminal.h"

#include <gtest/gtest.h>

#include "link/comport.h"
#include "platform/kit/headless.h"
#include "tests/support/link_harness.h"

namespace cfy::screens {
namespace {

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both settings must precede term_open(): opening already calls the hook with false, and
        // the accept line is drawn only when term_ready is set.
        terminal_state().control_screen = [this](bool shown) { control_screen_calls.push_back(shown); };
        terminal_state().term_ready = true;
        term_open(k_term_manual);
    }
    void put(std::string_view text) {
        for (char c : text) term_put(static_cast<std::uint8_t>(c));
    }
    // The kit keys its texts by {y, x}, the reverse of the arguments here.
    [[nodiscard]] static std::string drawn(int x, int y) {
        const auto& texts = kit::main_drawing().texts;
        auto it = texts.find({y, x});
        return it == texts.end() ? std::string("<none>") : it->second;
    }

    test::LinkEnvironment env;
    std::vector<bool> control_screen_calls;
};

TEST_F(TerminalTest, OpensOverTheControlScreenWithTitleAndCursor) {
    EXPECT_TRUE(term_active());
    EXPECT_EQ(control_screen_calls, std::vector<bool>{false});
    EXPECT_EQ(drawn(8, 12), "Please Dial the Remote System");
    EXPECT_EQ(drawn(8, 192), "[Ctl-A] Accepts Connection;  [Ctl-X] Cancels");
    EXPECT_EQ(drawn(8, 36), "_");
}

TEST_F(TerminalTest, ScriptKindHasItsTitleAndNoAcceptLineUntilReady) {
    // The fixture opened the window with term_ready set, so it has to be reopened to see the state
    // before that.
    term_close();
    terminal_state().term_ready = false;
    term_open(k_term_script);
    EXPECT_EQ(drawn(8, 12), "Following the Dial Script");
    EXPECT_EQ(drawn(8, 192), "<none>");
    terminal_state().term_ready = true;
    term_redraw();
    EXPECT_EQ(drawn(8, 192), "[Ctl-A] Accepts Connection;  [Ctl-X] Cancels");
}

TEST_F(TerminalTest, CrLfIsOneLineAndALoneLfIsIgnored) {
    put("AB\r\nC");
    EXPECT_EQ(term_line(0), "AB\xAB");
    EXPECT_EQ(term_line(1), "C_");
    EXPECT_EQ(term_line(2), "");
    put("\r\n\n");
    EXPECT_EQ(terminal_state().cursor_line, 2);
    EXPECT_EQ(drawn(8, 36), "AB\xC2\xAB") << "drawn as UTF-8";
    EXPECT_EQ(drawn(8, 48), "C\xC2\xAB");
    EXPECT_EQ(drawn(8, 60), "_");
}

TEST_F(TerminalTest, FortyFirstCharacterStartsANewLine) {
    put(std::string(40, 'x'));
    // The cursor moves down once the fortieth character is in, before another arrives. A line that
    // wrapped carries no end mark.
    EXPECT_EQ(term_line(0), std::string(40, 'x'));
    EXPECT_EQ(term_line(1), "_");
    put("y");
    EXPECT_EQ(term_line(1), "y_");
}

TEST_F(TerminalTest, ThirteenthLineScrolls) {
    for (int i = 0; i < 12; ++i) put("L" + std::to_string(i) + "\r");
    EXPECT_EQ(terminal_state().cursor_line, 11);
    EXPECT_EQ(term_line(0), "L1\xAB");
    EXPECT_EQ(term_line(10), "L11\xAB");
    EXPECT_EQ(term_line(11), "_");
    EXPECT_EQ(drawn(8, 36), "L1\xC2\xAB");
    EXPECT_EQ(drawn(8, 12 * 11 + 36), "_");
}

TEST_F(TerminalTest, ControlBytesShowAsCaretAndLetter) {
    put("a\x07z");
    EXPECT_EQ(term_line(0), "a^Gz_");
    put(std::string(35, 'x'));
    put("\x01");  // the caret lands in column 39, its letter in column 40
    EXPECT_EQ(term_line(0), "a^Gz" + std::string(35, 'x') + "^A");
    EXPECT_EQ(term_line(1), "_");
}

TEST_F(TerminalTest, BackspaceMovesTheCursorBackWithinTheLine) {
    put("ab\b");
    EXPECT_EQ(term_line(0), "a_");
    // The first byte removes the "a"; the second finds column 0 and changes nothing.
    put("\x7F\x08");
    EXPECT_EQ(term_line(0), "_");
    EXPECT_EQ(terminal_state().cursor_column, 0);
}

TEST_F(TerminalTest, KeysAcceptCancelBeepOrGoToTheLine) {
    env.open_port();
    struct Case {
        int key;
        int state;
    };
    for (const Case c : {Case{1, k_term_accepted}, Case{kit::k_key_accept, k_term_accepted}, Case{3, k_term_cancelled},
                         Case{24, k_term_cancelled}, Case{kit::k_key_cancel, k_term_cancelled}}) {
        // Reset for each key, or the result of the previous one could pass for this one's.
        terminal_state().term_state = k_term_waiting;
        term_key(c.key);
        EXPECT_EQ(terminal_state().term_state, c.state) << c.key;
    }
    EXPECT_TRUE(env.line->sent().empty());
    term_key(300);
    EXPECT_EQ(env.kit.beeps, 1);
    term_key('A');
    (void)link::comcount();
    EXPECT_EQ(env.line->sent(), test::bytes_of("A"));
    EXPECT_EQ(term_line(0), "A_");
}

TEST_F(TerminalTest, CloseClearsEverythingAndShowsTheControlScreen) {
    put("text");
    // A value other than waiting, so that the check below proves the reset.
    terminal_state().term_state = k_term_accepted;
    term_close();
    EXPECT_FALSE(term_active());
    EXPECT_EQ(terminal_state().term_state, k_term_waiting);
    EXPECT_EQ(term_line(0), "");
    EXPECT_TRUE(kit::main_drawing().texts.empty());
    EXPECT_EQ(control_screen_calls, (std::vector<bool>{false, true}));
    term_put('x');  // ignored while closed
    EXPECT_EQ(term_line(0), "");
}

}  // namespace
}  // namespace cfy::screens
