/*
 * Opens the control window for each test and checks its text lines, mode list, keys and buttons.
 * The fixture calls control_show first, so a test body starts with a live window in m_window. From
 * there a test either writes the shared settings and calls control_settings_lines, or feeds input
 * through the kit, then reads back the texts, settings, hook counters or files on disk.
 */
#include "screens/control_screen.h"

#include "app/app.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "diag/trace.h"
#include "tests/support/fixture.h"

namespace cfy::screens {
namespace {

using namespace core;

class ControlScreenTest : public test::ProgramTest {
protected:
    void SetUp() override {
        // A result of 1 means the window was newly opened; a second call while it is open gives 0,
        // which ShowAgainBringsToFront relies on.
        ASSERT_EQ(control_show(), 1);
        m_window = control_screen_state().control_Window;
        ASSERT_NE(m_window, 0);
    }
    std::string text(int id) { return kit::kit_get_control_text(m_window, id); }
    kit::WindowId m_window = 0;
};

TEST_F(ControlScreenTest, LinesWithDefaults) {
    EXPECT_EQ(text(16), "      Crossferry/PC");
    EXPECT_EQ(text(14), "       CFYWIN 6.00");
    EXPECT_EQ(text(8), "Macintosh");
    EXPECT_EQ(text(9), "Direct (Cable)");
    EXPECT_EQ(text(10), "COM1 at 19200 baud");
    EXPECT_EQ(text(11), " ");
    EXPECT_EQ(kit::kit_list_count(m_window, 6), 2);
    EXPECT_TRUE(kit::kit_list_is_selected(m_window, 6, 1));
    EXPECT_FALSE(kit::kit_list_is_selected(m_window, 6, 0));
}

TEST_F(ControlScreenTest, DialLineByModeViaAndDial) {
    struct Case {
        int mode, via, dial;
        const char* phone;
        const char* expected;
    };
    // Mode is looked at first: {4, 2, 1} has a number and a dial type but still shows "Answer ".
    // Via 1 then blanks the line. Otherwise the dial type picks the word: 3 puts the phone text
    // first with a space after it, and 4 leaves the number out.
    const Case cases[] = {
        {4, 2, 1, "5551234", "Answer "},           {1, 1, 1, "5551234", " "},      {1, 2, 1, "5551234", "Tone 5551234"},
        {1, 3, 2, "9,5551234", "Pulse 9,5551234"}, {1, 2, 3, "T9P555", "T9P555 "}, {1, 4, 4, "5551234", "Manual "},
        {1, 2, 5, "mydial", "Script mydial"},
    };
    for (const auto& c : cases) {
        core::settings().mode = static_cast<core::Mode>(c.mode);
        core::settings().via = static_cast<core::Via>(c.via);
        core::settings().dial = static_cast<core::Dial>(c.dial);
        core::phone() = c.phone;
        control_settings_lines();
        EXPECT_EQ(text(11), c.expected) << c.mode << "/" << c.via << "/" << c.dial;
    }
}

TEST_F(ControlScreenTest, PortAndSpeedLine) {
    core::settings().port = 3;
    // The speed is an index into the rates, not a rate: 8 shows as 115200 and 1 as 300.
    core::settings().speed = 8;
    control_settings_lines();
    EXPECT_EQ(text(10), "COM3 at 115200 baud");
    core::settings().speed = 1;
    control_settings_lines();
    EXPECT_EQ(text(10), "COM3 at 300 baud");
}

TEST_F(ControlScreenTest, ChoosingAnswerSetsModeAndGraysTranslators) {
    kit::input_list_click(m_window, 6, 0, false);
    EXPECT_EQ(core::settings().mode, core::k_mode_answer);
    EXPECT_EQ(text(11), "Answer ");
    EXPECT_FALSE(kit::kit_menu_enabled(769));
    // The list permits several selected rows, so a count of 1 shows that choosing row 0 also
    // cleared row 1.
    EXPECT_EQ(kit::kit_list_selected_count(m_window, 6), 1);
    kit::input_list_click(m_window, 6, 1, false);
    EXPECT_EQ(core::settings().mode, core::k_mode_control);
    EXPECT_TRUE(kit::kit_menu_enabled(769));
}

TEST_F(ControlScreenTest, ClickingTheChosenModeAgainKeepsIt) {
    kit::input_list_click(m_window, 6, 1, false);  // deselects the row in a multiple-selection list
    EXPECT_EQ(core::settings().mode, core::k_mode_control);
    EXPECT_TRUE(kit::kit_list_is_selected(m_window, 6, 1));
    EXPECT_EQ(kit::kit_list_selected_count(m_window, 6), 1);
}

TEST_F(ControlScreenTest, Keys) {
    int trace_options = 0;
    core::shell_hooks().open_trace_options = [&] { ++trace_options; };
    kit::EventRecord r;
    // Key 20 with Control alone does nothing, not even a beep; the same key with Shift added
    // reaches the hook.
    r.key = 20;
    r.control = true;
    kit::input_dialog_event(m_window, kit::k_event_char, r);
    EXPECT_EQ(m_kit.beeps, 0);
    EXPECT_EQ(trace_options, 0);
    r.shift = true;
    kit::input_dialog_event(m_window, kit::k_event_char, r);
    EXPECT_EQ(trace_options, 1);
    r.key = 'z';
    kit::input_dialog_event(m_window, kit::k_event_char, r);
    // Beeps add up over the test: one for the unused key, then a second for the cancel event.
    EXPECT_EQ(m_kit.beeps, 1);
    kit::input_dialog_event(m_window, kit::k_event_cancel, r);
    EXPECT_EQ(m_kit.beeps, 2);
}

TEST_F(ControlScreenTest, SystemMenuCloseEndsWithoutSummary) {
    kit::input_close(m_window);
    EXPECT_TRUE(kit::kit_terminated());
    EXPECT_FALSE(std::filesystem::exists("CFYWIN.LOG"));
}

TEST_F(ControlScreenTest, ExitButtonWritesSummaryAndEnds) {
    kit::input_control(m_window, 7, kit::ControlAction::clicked);
    EXPECT_TRUE(kit::kit_terminated());
    EXPECT_NE(test::read_file("CFYWIN.LOG").find("Communications Error Summary"), std::string::npos);
}

TEST_F(ControlScreenTest, ConnectReadsTheModeAndStartsItsConnection) {
    int control = 0, answer = 0;
    core::shell_hooks().connect_control = [&] { ++control; };
    core::shell_hooks().connect_answer = [&] { ++answer; };
    kit::input_control(m_window, 1, kit::ControlAction::clicked);
    EXPECT_EQ(control, 1);
    // The rows are changed by list calls instead of a simulated click, so that Connect itself has
    // to take the mode from the list before it picks a hook.
    kit::kit_list_select(m_window, 6, 1, false);
    kit::kit_list_select(m_window, 6, 0, true);
    kit::input_control(m_window, 1, kit::ControlAction::clicked);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(core::settings().mode, core::k_mode_answer);
}

TEST_F(ControlScreenTest, ShowAgainBringsToFront) { EXPECT_EQ(control_show(), 0); }

TEST_F(ControlScreenTest, UnhandledEventsAreTraced) {
    diag::trace_open();
    kit::kit_dialog_event(m_window, 1234);
    // The trace is closed before the file is read, so that the text looked for has been written
    // out.
    diag::trace_close();
    EXPECT_NE(test::read_file("Trace").find("Unexpected Dialog 261 Event = 1234 (UNKNOWN)"), std::string::npos);
}

}  // namespace
}  // namespace cfy::screens
