/*
 * Drives the prompt for a new file name, first through the rule that judges typed text and then
 * through the open dialog. The prompt is modal: ask() queues its body first and then calls
 * askNewName, which returns after the dialog has closed, so expectations about the open prompt
 * belong inside the body. The name check handed to askNewName records the name it is given and
 * takes its reply from a queue that the test fills beforehand.
 */
#include "xfer/name_prompt.h"

#include <functional>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/kit/term_ui.h"
#include "tests/support/fixture.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {
namespace {

using Name = std::optional<std::string>;

std::string centred(std::string text) { return core::pad_text(text, 40, 1); }

TEST(NamePromptInput, TypingRules) {
    struct Case {
        const char* text;
        bool pc_target;
        bool acceptable;
    };
    // The rule judges a text that is still being typed, so "" passes here although OK refuses it
    // later. A PC target takes up to eight characters, then one dot and up to three more, with no
    // blank or colon; ".DOC" fails for want of a character before the dot. The other side takes 31
    // characters and refuses the 32nd, and allows blanks and several dots but no colon.
    const Case cases[] = {
        {"", true, true},
        {"", false, true},
        {"R", true, true},
        {"REPORT.DOC", true, true},
        {"ABCDEFGH", true, true},
        {"ABCDEFGHI", true, false},  // a ninth character before the "."
        {"ABCDEFGH.", true, true},
        {"A.B.", true, false},  // a second "."
        {"A.DOCX", true, false},
        {".DOC", true, false},
        {"MY FILE", true, false},
        {"@!#$%&()", true, true},
        {"{X}-_.{}1", true, true},
        {"A:B", true, false},
        {"Letter to Bob", false, true},
        {"Letter:", false, false},
        {"A.B.C (MacWt)", false, true},
        {"1234567890123456789012345678901", false, true},
        {"12345678901234567890123456789012", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptable_name_input(c.text, c.pc_target), c.acceptable) << '"' << c.text << "\" pc " << c.pc_target;
}

class NamePromptTest : public test::ProgramTest {
protected:
    // Runs `body` inside the open prompt; the prompt is cancelled afterwards
    // unless the body closed it.
    Name ask(const std::function<void()>& body) {
        m_kit.push([this, body] {
            m_window = kit::top_dialog(core::k_name_prompt_dialog);
            // A failed ASSERT returns from this callback alone, so the body is skipped and does
            // not run against window 0.
            ASSERT_NE(m_window, 0);
            body();
        });
        return askNewName(m_question, [this](std::string_view name) {
            m_checked.emplace_back(name);
            // With the queue empty the answer is 0, which lets the name through, so a test scripts
            // just the refusals.
            return static_cast<NameState>(m_check_answers.empty() ? 0 : next());
        });
    }
    // The queue must not be empty here; the caller tests that first.
    int next() {
        const int answer = m_check_answers.front();
        m_check_answers.erase(m_check_answers.begin());
        return answer;
    }
    std::string text(int control) const { return kit::kit_get_control_text(m_window, control); }
    void type(const std::string& text) { kit::input_edit_text(m_window, 6, text); }
    void ok() { kit::input_control(m_window, kit::k_event_ok, kit::ControlAction::clicked); }
    bool is_open() const { return kit::kit_window_open(m_window); }

    const NameQuestion m_question{"Letter to Bob", "Into Directory:  LETTERS", "Letterto.Bob"};
    kit::WindowId m_window = 0;
    std::vector<std::string> m_checked;
    std::vector<int> m_check_answers;
};

TEST_F(NamePromptTest, ShowsTheTargetSideTheSourceAndTheProposal) {
    struct Case {
        std::int16_t direction;
        bool pc_to_pc;
        const char* side;
    };
    // Macintosh appears for direction 1 alone, and PC to PC mode overrides it.
    const Case cases[] = {{0, false, "IBM PC"}, {1, false, "Macintosh"}, {1, true, "IBM PC"}, {0, true, "IBM PC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << c.pc_to_pc);
        core::settings().direction = static_cast<core::Direction>(c.direction);
        transfer_flags().pcToPcMode = c.pc_to_pc;
        EXPECT_EQ(ask([&] {
                      EXPECT_EQ(text(4), centred(std::string("New ") + c.side + " File Name for:"));
                      EXPECT_EQ(text(5), centred("Letter to Bob"));
                      EXPECT_EQ(text(7), centred("Into Directory:  LETTERS"));
                      EXPECT_EQ(text(6), "Letterto.Bob");
                  }),
                  std::nullopt);
    }
}

TEST_F(NamePromptTest, RefusedTypingBeepsAndRestoresTheLastAcceptableText) {
    struct Case {
        std::int16_t direction;
        bool pc_to_pc;
        const char* good;
        const char* bad;
    };
    const Case cases[] = {
        {1, false, "Letter", "Letter:"},      // Macintosh: no colon
        {0, false, "LETTERTO", "LETTERTOB"},  // PC: eight before the dot
        {0, false, "LETTER.B", "LETTER.B."},  // PC: one dot
        {1, true, "LETTER.B", "LETTER.B."},   // PC to PC: DOS rules either way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        core::settings().direction = static_cast<core::Direction>(c.direction);
        transfer_flags().pcToPcMode = c.pc_to_pc;
        ask([&] {
            type(c.good);
            const int beeps = m_kit.beeps;
            type(c.bad);
            EXPECT_EQ(text(6), c.good);
            EXPECT_EQ(m_kit.beeps, beeps + 1);
            // An accepted empty text becomes the new text to fall back on. In the first case
            // "Letter:" is turned back to "Letter" above, but after this step the same input is
            // turned back to "".
            type("");
            EXPECT_EQ(text(6), "");
            type(c.bad);
            EXPECT_EQ(text(6), "");
        });
    }
}

TEST_F(NamePromptTest, OkAcceptsTheNameOnceTheCheckPasses) {
    m_check_answers = {1, 2};  // exists and kept, then used earlier in the run
    const Name answer = ask([&] {
        type("REPORT.DOC");
        ok();
        EXPECT_TRUE(is_open());
        ok();
        EXPECT_TRUE(is_open());
        type("REPORT2.DOC");
        ok();
        EXPECT_FALSE(is_open());
    });
    EXPECT_EQ(answer, Name("REPORT2.DOC"));
    // REPORT.DOC appears twice because each OK asks the check again, even for an unchanged name.
    // The third call finds the queue empty, gets 0 and closes the prompt.
    EXPECT_EQ(m_checked, (std::vector<std::string>{"REPORT.DOC", "REPORT.DOC", "REPORT2.DOC"}));
}

TEST_F(NamePromptTest, TypingReplacesTheProposedNameAndTheKeysEditIt) {
    using kit::term::Key;
    using kit::term::KeyEvent;
    struct Case {
        std::vector<KeyEvent> keys;
        const char* name;  // after Enter
    };
    // The proposal opens fully selected, so a first character or Backspace wipes it, while End and
    // Home drop the selection and leave the text. In the fourth case two steps left of the end put
    // the caret after "Letterto.B", and Backspace removes the B.
    const Case cases[] = {
        {{KeyEvent::character(U'X')}, "X"},
        {{KeyEvent::of(Key::end), KeyEvent::of(Key::backspace), KeyEvent::character(U'c')}, "Letterto.Boc"},
        {{KeyEvent::of(Key::home), KeyEvent::of(Key::del)}, "etterto.Bob"},
        {{KeyEvent::of(Key::end), KeyEvent::of(Key::left), KeyEvent::of(Key::left), KeyEvent::of(Key::backspace)},
         "Letterto.ob"},
        {{KeyEvent::of(Key::backspace), KeyEvent::character(U'N')}, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::term::TerminalUi terminal;
        const Name answer = ask([&] {
            for (const KeyEvent& k : c.keys) terminal.key(k);
            terminal.key(KeyEvent::of(Key::enter));
        });
        EXPECT_EQ(answer, Name(c.name));
    }
    EXPECT_EQ(m_kit.beeps, 0);
}

TEST_F(NamePromptTest, OkWithAnEmptyNameIsRefused) {
    const Name answer = ask([&] {
        type("");
        ok();
        EXPECT_TRUE(is_open());
        EXPECT_EQ(m_kit.beeps, 1);
    });
    EXPECT_EQ(answer, std::nullopt);
    // The refusal comes before the name check, which never sees the empty name.
    EXPECT_TRUE(m_checked.empty());
}

TEST_F(NamePromptTest, CancelGivesNoName) {
    m_kit.press(core::k_name_prompt_dialog, kit::k_event_cancel);
    // The check would accept whatever it is given, so the missing name comes from Cancel and not
    // from a refusal.
    EXPECT_EQ(askNewName(m_question, [](std::string_view) { return NameState::free; }), std::nullopt);
}

}  // namespace
}  // namespace cfy::xfer
