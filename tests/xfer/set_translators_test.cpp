/*
 * Exercises the screen on which a format is chosen for each side, and the check that a pair of
 * formats can be translated. A test puts its starting choice into Settings, then run() opens the
 * modal screen and executes the body inside it; what OK or Cancel did to Settings is checked after
 * run() returns. The two lists depend on each other: the side chosen first keeps its whole list
 * and narrows the other to formats that translate with it in the current direction. Settings,
 * transfer flags and remote state are shared with the screen, so loops set them afresh for each
 * case.
 */
#include "xfer/set_translators.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "fs/remotefs.h"
#include "platform/kit/term_layout.h"
#include "platform/kit/term_ui.h"
#include "tests/support/fixture.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_flags.h"
#include "xfer/translator_table.h"

namespace cfy::xfer {
namespace {

constexpr int k_left = 5;
constexpr int k_right = 7;

// Expected texts are padded to 23 columns like the choice and heading controls; the direction text
// in control 4 is compared unpadded.
std::string centred(std::string text) { return core::pad_text(text, 23, 1); }

std::string lowered(std::string text) {
    // tolower is undefined for negative values, so each char passes through unsigned char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Display names of the formats of `offered` that `keep` lets through, sorted.
std::vector<std::string> names_of(std::span<const FormatId> offered, const std::function<bool(FormatId)>& keep) {
    std::vector<std::string> names;
    for (FormatId id : offered)
        if (keep(id)) names.emplace_back(formatName(id));
    // Plain byte order, unlike the screen, which ignores case. Compare the result with
    // sorted_rows(), not with rows().
    std::sort(names.begin(), names.end());
    return names;
}

class SetTranslatorsTest : public test::ProgramTest {
protected:
    // Opens the screen and runs `body` inside it; the screen is cancelled
    // afterwards unless the body closed it.
    bool run(const std::function<void()>& body) {
        // Queued first, because openSetTranslators returns after the screen has closed. Its result
        // tells whether the screen was opened, so it is true after Cancel as well.
        m_kit.push([this, body] {
            m_window = kit::top_dialog(core::k_set_translators_dialog);
            ASSERT_NE(m_window, 0);
            body();
        });
        return openSetTranslators();
    }

    std::vector<std::string> rows(int list) const {
        std::vector<std::string> out;
        for (int i = 0; i < kit::kit_list_count(m_window, list); ++i)
            out.push_back(kit::kit_list_text(m_window, list, i));
        return out;
    }
    std::vector<std::string> sorted_rows(int list) const {
        auto out = rows(list);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> selected(int list) const {
        std::vector<std::string> out;
        for (int i = 0; i < kit::kit_list_count(m_window, list); ++i)
            if (kit::kit_list_is_selected(m_window, list, i)) out.push_back(kit::kit_list_text(m_window, list, i));
        return out;
    }
    bool has(int list, std::string_view name) const {
        const auto r = rows(list);
        return std::find(r.begin(), r.end(), name) != r.end();
    }
    // The position is looked up at the moment of the click, because a choice on one side can
    // rebuild the other side's list.
    void click(int list, std::string_view name) {
        const auto r = rows(list);
        const auto at = std::find(r.begin(), r.end(), name);
        ASSERT_NE(at, r.end()) << name;
        kit::input_list_click(m_window, list, static_cast<int>(at - r.begin()), false);
    }
    void press(int control) { kit::input_control(m_window, control, kit::ControlAction::clicked); }
    std::string text(int control) const { return kit::kit_get_control_text(m_window, control); }
    bool open() const { return kit::kit_window_open(m_window); }

    // Sets the stored choice that the screen starts from, so call it before run(). Format 0 means
    // none; firstSide 1 is left and 2 is right; direction 0 translates from right to left and 1
    // from left to right.
    void set_formats(FormatId left, FormatId right, std::int16_t firstSide, std::int16_t direction) {
        core::Settings& s = core::settings();
        s.leftFormat = left;
        s.rightFormat = right;
        s.firstSide = static_cast<core::FirstSide>(firstSide);
        s.direction = static_cast<core::Direction>(direction);
    }

    // Whether the chosen row of a list is drawn where a user sees it.
    bool choice_in_view(int list) {
        const auto chosen = selected(list);
        if (chosen.size() != 1) return false;
        // The drawn cells are compared, since a row can be selected and yet be scrolled out of
        // sight. The list's place is worked out with the terminal's own layout functions from the
        // size of the rendered grid.
        const std::u32string name = kit::term::glyphs(chosen[0]);
        const kit::term::CellGrid& grid = m_terminal.render();
        kit::Dialog* d = kit::find_window(m_window);
        const kit::term::CellRect r = kit::term::control_rect(
            kit::term::dialog_client(kit::term::dialog_frame(d->tmpl, grid.width(), grid.height())),
            d->find(list)->tmpl);
        for (int row = r.row; row < r.bottom(); ++row) {
            std::u32string shown;
            for (int col = r.col; col < r.col + static_cast<int>(name.size()); ++col) shown += grid.at(col, row).ch;
            // The cell after the name must be blank, so that a longer word which merely begins
            // with the same characters does not count.
            if (shown == name && grid.at(r.col + static_cast<int>(name.size()), row).ch == U' ') return true;
        }
        return false;
    }
    int row_of(int list, std::string_view name) const {
        const auto r = rows(list);
        return static_cast<int>(std::find(r.begin(), r.end(), name) - r.begin());
    }

    kit::WindowId m_window = 0;
    kit::term::TerminalUi m_terminal{80, 25};
};

TEST_F(SetTranslatorsTest, EmptyChoiceListsEveryOfferedFormatSortedWithoutRegardToCase) {
    EXPECT_TRUE(run([&] {
        EXPECT_EQ(sorted_rows(k_left), names_of(pcFormats, [](FormatId) { return true; }));
        EXPECT_EQ(sorted_rows(k_right), names_of(macFormats, [](FormatId) { return true; }));
        const auto left = rows(k_left);
        EXPECT_TRUE(std::is_sorted(left.begin(), left.end(),
                                   [](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); }));
        EXPECT_TRUE(selected(k_left).empty());
        EXPECT_TRUE(selected(k_right).empty());
        EXPECT_EQ(text(17), centred("IBM PC Formats"));
        EXPECT_EQ(text(18), centred("Macintosh Formats"));
        EXPECT_EQ(text(4), "PC <<=== Mac");
        EXPECT_EQ(text(11), centred(""));
    }));
}

TEST_F(SetTranslatorsTest, RightChosenFirstNarrowsTheLeftListOnly) {
    EXPECT_TRUE(run([&] {
        click(k_right, "MacWrite");
        // Direction 0: MacWrite on the Macintosh is translated into the PC format.
        EXPECT_EQ(sorted_rows(k_left), names_of(pcFormats, [](FormatId f) { return isTranslationOffered(f, 27, 0); }));
        // isTranslationOffered supplies the expectation above; the fixed count and the two names
        // below check that its answers for MacWrite are themselves right.
        EXPECT_EQ(rows(k_left).size(), 18u);
        EXPECT_TRUE(has(k_left, "WordStar"));
        EXPECT_FALSE(has(k_left, "Binary"));
        EXPECT_EQ(text(12), centred("MacWrite"));

        click(k_left, "Word (PC)");
        // MacWrite was chosen first, so the left choice does not narrow the right list.
        EXPECT_EQ(rows(k_right).size(), macFormats.size());
        EXPECT_EQ(selected(k_right), std::vector<std::string>{"MacWrite"});
        press(kit::k_event_ok);
        EXPECT_FALSE(open());
    }));
    EXPECT_EQ(core::settings().leftFormat, 29);
    EXPECT_EQ(core::settings().rightFormat, 27);
    EXPECT_EQ(core::settings().firstSide, core::FirstSide::right);
    EXPECT_EQ(transfer_flags().translatorsIncomplete, 0);
}

TEST_F(SetTranslatorsTest, ClearEmptiesBothChoicesAndListsEverythingAgain) {
    set_formats(29, 31, 1, 0);
    EXPECT_TRUE(run([&] {
        EXPECT_EQ(selected(k_left), std::vector<std::string>{"Word (PC)"});
        EXPECT_LT(rows(k_right).size(), macFormats.size());
        // Button 9 is Clear. The left side was chosen first, so until this press the right list is
        // the narrowed one.
        press(9);
        EXPECT_TRUE(selected(k_left).empty());
        EXPECT_TRUE(selected(k_right).empty());
        EXPECT_EQ(rows(k_left).size(), pcFormats.size());
        EXPECT_EQ(rows(k_right).size(), macFormats.size());
        EXPECT_EQ(text(11), centred(""));
        EXPECT_EQ(text(12), centred(""));
    }));
    // Cancel keeps what Settings held.
    EXPECT_EQ(core::settings().leftFormat, 29);
    EXPECT_EQ(core::settings().rightFormat, 31);
}

TEST_F(SetTranslatorsTest, DirectionKeepsChoicesStillOfferedAndDropsTheOthers) {
    struct Case {
        FormatId left, right;
        std::int16_t firstSide;
        bool left_kept, right_kept;
    };
    // When the direction turns and the pair is no longer offered, the side chosen first wins.
    // Formats 1 and 71 pair in direction 0; in direction 1, firstSide 1 keeps Lotus and drops
    // dBase, and firstSide 2 does the opposite.
    const Case cases[] = {
        {29, 31, 1, true, true},  // Word (PC) and Word 3.0 translate both ways
        {1, 71, 1, true, false},  // Lotus chosen first: dBase only translates into it
        {1, 71, 2, false, true},  // dBase chosen first: Lotus no longer pairs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right << " first " << c.firstSide);
        set_formats(c.left, c.right, c.firstSide, 0);
        EXPECT_TRUE(run([&] {
            press(10);
            EXPECT_EQ(text(4), "PC ===>> Mac");
            EXPECT_EQ(selected(k_left).empty(), !c.left_kept);
            EXPECT_EQ(selected(k_right).empty(), !c.right_kept);
            EXPECT_EQ(text(11) == centred(""), !c.left_kept);
            EXPECT_EQ(text(12) == centred(""), !c.right_kept);
            // Set even when both formats are kept, because the direction on the screen now differs
            // from the one in Settings.
            EXPECT_EQ(transfer_flags().translatorsIncomplete, 1);
            press(4);
            EXPECT_EQ(text(4), "PC <<=== Mac");
        }));
    }
}

TEST_F(SetTranslatorsTest, OpensWithTheFocusInTheLeftList) {
    EXPECT_TRUE(run([&] {
        kit::Dialog* d = kit::find_window(m_window);
        const int focus = kit::term::effective_focus(*d);
        ASSERT_GE(focus, 0);
        EXPECT_EQ(d->controls[static_cast<std::size_t>(focus)].tmpl.id, k_left);
    }));
}

TEST_F(SetTranslatorsTest, AChoiceFarDownStaysInViewAfterEveryRebuild) {
    set_formats(21, 0, 1, 0);  // WordStar, near the end of the PC formats
    EXPECT_TRUE(run([&] {
        // Guards the test itself: near the top of the list the choice would be in view without
        // scrolling, and the checks below would prove nothing.
        ASSERT_GT(row_of(k_left, "WordStar"), 11);
        EXPECT_TRUE(choice_in_view(k_left)) << "on opening";
        click(k_right, rows(k_right).front());
        EXPECT_TRUE(choice_in_view(k_left)) << "after a right choice";
        press(10);
        EXPECT_TRUE(choice_in_view(k_left)) << "after Direction";
        // Clear makes room for the opposite order: this time the right side is chosen first, and
        // the left choice must not scroll it out of view.
        press(9);
        click(k_right, "Word 3.0");
        ASSERT_GT(row_of(k_right, "Word 3.0"), 11);
        click(k_left, "Word (PC)");
        EXPECT_TRUE(choice_in_view(k_right)) << "after a left choice";
    }));
}

TEST_F(SetTranslatorsTest, SingleRemainingEntryIsChosenByItself) {
    EXPECT_TRUE(run([&] {
        click(k_right, "PageMaker (Mac)");
        // One PC format pairs with PageMaker (Mac), so it is chosen without a click and OK is
        // accepted at once.
        EXPECT_EQ(rows(k_left), std::vector<std::string>{"PageMaker (PC)"});
        EXPECT_EQ(selected(k_left), std::vector<std::string>{"PageMaker (PC)"});
        EXPECT_EQ(text(11), centred("PageMaker (PC)"));
        press(kit::k_event_ok);
    }));
    EXPECT_EQ(core::settings().leftFormat, 36);
    EXPECT_EQ(core::settings().rightFormat, 35);
}

TEST_F(SetTranslatorsTest, ClickingTheChoiceAgainClearsItAndOkAsksForBothSides) {
    EXPECT_TRUE(run([&] {
        click(k_left, "Text");
        EXPECT_EQ(text(11), centred("Text"));
        // A second click on the chosen row takes the choice back, and the right list, no longer
        // narrowed, is complete again.
        click(k_left, "Text");
        EXPECT_TRUE(selected(k_left).empty());
        EXPECT_EQ(text(11), centred(""));
        EXPECT_EQ(rows(k_right).size(), macFormats.size());

        const int beeps = m_kit.beeps;
        // OK with a side missing beeps, shows the box and leaves the screen open; the formats in
        // Settings are not written.
        press(kit::k_event_ok);
        EXPECT_TRUE(open());
        EXPECT_EQ(m_kit.beeps, beeps + 1);
        ASSERT_FALSE(m_kit.boxes.empty());
        EXPECT_EQ(m_kit.boxes.back().kind, 1);
        EXPECT_EQ(m_kit.boxes.back().text, "You must specify File Formats on both sides");
    }));
    EXPECT_EQ(core::settings().leftFormat, 0);
}

TEST_F(SetTranslatorsTest, SecondClickedEntryReplacesTheChoice) {
    EXPECT_TRUE(run([&] {
        click(k_left, "Text");
        click(k_left, "WordStar");
        EXPECT_EQ(selected(k_left), std::vector<std::string>{"WordStar"});
        EXPECT_EQ(text(11), centred("WordStar"));
    }));
}

TEST_F(SetTranslatorsTest, RightListFollowsTheRemoteAndTheView) {
    struct Case {
        bool remoteS7, pc_to_pc, allFormats;
        std::size_t count;
        bool publish;
        const char* heading;
    };
    // PC to PC mode outweighs a System 7 remote: the third case has both and lists the PC formats.
    // Publish appears for a System 7 Macintosh. All Formats, set in Settings before the screen
    // opens, gives a list of its own that has no Publish, and the heading still names the kind of
    // machine.
    const Case cases[] = {
        {false, false, false, macFormats.size(), false, "Macintosh Formats"},
        {true, false, false, macFormatsS7.size(), true, "Macintosh Formats"},
        {true, true, false, pcFormats.size(), false, "IBM PC Formats"},
        {true, true, true, allFormats.size(), false, "IBM PC Formats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remoteS7 << c.pc_to_pc << c.allFormats);
        fs::remotefs_state().remote_s7 = c.remoteS7;
        transfer_flags().pcToPcMode = c.pc_to_pc;
        core::settings().allFormatsRight = c.allFormats ? 1 : 0;
        EXPECT_TRUE(run([&] {
            EXPECT_EQ(rows(k_right).size(), c.count);
            EXPECT_EQ(has(k_right, "Publish"), c.publish);
            EXPECT_EQ(text(18), centred(c.heading));
            EXPECT_EQ(kit::kit_get_check(m_window, 16), c.allFormats);
        }));
    }
}

TEST_F(SetTranslatorsTest, PcToPcDirectionTexts) {
    transfer_flags().pcToPcMode = true;
    EXPECT_TRUE(run([&] {
        EXPECT_EQ(text(4), "PC <<=== PC");
        press(10);
        EXPECT_EQ(text(4), "PC ===>> PC");
    }));
}

TEST_F(SetTranslatorsTest, AllFormatsChangesSettingsAtOnceAndSurvivesCancel) {
    EXPECT_TRUE(run([&] {
        // The check box writes to Settings directly, without waiting for OK, so Cancel does not
        // undo it. The format clicked afterwards does wait for OK and is lost.
        press(15);
        EXPECT_EQ(core::settings().allFormatsLeft, 1);
        EXPECT_TRUE(kit::kit_get_check(m_window, 15));
        EXPECT_EQ(rows(k_left).size(), allFormats.size());
        click(k_left, "MacWrite");  // only offered with All Formats on
        press(kit::k_event_cancel);
        EXPECT_FALSE(open());
    }));
    EXPECT_EQ(core::settings().allFormatsLeft, 1);
    EXPECT_EQ(core::settings().leftFormat, 0);
    EXPECT_EQ(transfer_flags().translatorsIncomplete, 0);
}

TEST_F(SetTranslatorsTest, OptionsChangedEventTakesOverAllFormats) {
    EXPECT_TRUE(run([&] {
        core::settings().allFormatsRight = 1;
        // The open screen takes over the option on this event, which has to bring both the list
        // and the check box up to date.
        kit::kit_dialog_event(m_window, 1201);  // the option dialogs' change notice
        EXPECT_EQ(rows(k_right).size(), allFormats.size());
        EXPECT_TRUE(kit::kit_get_check(m_window, 16));
    }));
}

TEST_F(SetTranslatorsTest, IncompleteFlagFollowsTheChoice) {
    set_formats(29, 31, 1, 0);
    transfer_flags().translatorsIncomplete = k_translators_unchecked;
    EXPECT_TRUE(run([&] {
        // Opening replaces the unchecked value at once: the choice is complete and equal to
        // Settings, so the flag is 0. It turns 1 when the left format departs from the stored 29
        // and 0 again when it returns.
        EXPECT_EQ(transfer_flags().translatorsIncomplete, 0);
        click(k_left, "Word for Windows");
        EXPECT_EQ(transfer_flags().translatorsIncomplete, 1);
        click(k_left, "Word (PC)");
        EXPECT_EQ(transfer_flags().translatorsIncomplete, 0);
    }));

    set_formats(0, 31, 2, 0);
    // Here the left side has no format, which counts as incomplete even though the screen and
    // Settings agree.
    EXPECT_TRUE(run([&] { EXPECT_EQ(transfer_flags().translatorsIncomplete, 1); }));
    EXPECT_EQ(transfer_flags().translatorsIncomplete, 0);  // every close settles it
}

TEST_F(SetTranslatorsTest, OkWritesDirectionFormatsAndFirstSide) {
    EXPECT_TRUE(run([&] {
        press(10);
        click(k_left, "Word (PC)");
        click(k_right, "Word 3.0");
        press(kit::k_event_ok);
    }));
    const core::Settings& s = core::settings();
    EXPECT_EQ(s.direction, core::Direction::left_to_right);
    EXPECT_EQ(s.leftFormat, 29);
    EXPECT_EQ(s.rightFormat, 31);
    // The left list was clicked first, and that order is stored because it decides which list is
    // narrowed when the screen opens again.
    EXPECT_EQ(s.firstSide, core::FirstSide::left);
}

TEST_F(SetTranslatorsTest, RefusedInAnswerMode) {
    core::settings().mode = core::k_mode_answer;
    EXPECT_FALSE(openSetTranslators());
    EXPECT_EQ(m_kit.beeps, 1);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].kind, 0);
    EXPECT_EQ(m_kit.boxes[0].text,
              "You are currently set to Answer, not Control.  Translators are set from the Controlling side.");
}

TEST_F(SetTranslatorsTest, SecondOpenOnlyBringsItToTheFront) {
    EXPECT_TRUE(run([&] {
        // Called from inside the first screen: it returns false, and the stack still holds one
        // dialog.
        EXPECT_FALSE(openSetTranslators());
        EXPECT_EQ(kit::dialog_stack().size(), 1u);
    }));
}

TEST_F(SetTranslatorsTest, TranslatorsValid) {
    struct Case {
        FormatId left, right;
        std::int16_t direction;
        bool pc_to_pc, remoteS7;
        bool valid;
    };
    // Validity needs a format on both sides, each on offer for the machine on its side, and a
    // translator for the direction. Word (PC), 29, pairs with itself between two PCs, whereas 31,
    // good for a Macintosh, fails there.
    const Case cases[] = {
        {29, 31, 0, false, false, true},   {74, 13, 1, false, false, false},  // no translator that way
        {29, 130, 1, false, false, false},                                    // Publish needs System 7
        {29, 130, 1, false, true, true},   {29, 31, 1, true, false, false},   // a Macintosh format on a PC pane
        {29, 29, 1, true, false, true},    {0, 31, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "/" << c.right << " dir " << c.direction);
        set_formats(c.left, c.right, 1, c.direction);
        transfer_flags().pcToPcMode = c.pc_to_pc;
        fs::remotefs_state().remote_s7 = c.remoteS7;
        // Asked without opening the screen: the answer follows from the Settings, flags and remote
        // state set just above.
        EXPECT_EQ(translatorsValid(), c.valid);
    }
}

}  // namespace
}  // namespace cfy::xfer
