/*
 * Drives a stop request from its source, a dialog button, a closed window or a queued step, to
 * poll_Status, and status lines to the dialog's controls and the trace. The request sits in
 * link_status(), which the dialog, the poll and the tests share, and a poll that returns it also
 * clears it. Mode, link state and an installed screen decide whether the poll first puts a
 * question to the user. What happened is read back from beeps, control texts, the dialog stack and
 * the captured trace.
 */
#include "link/progress.h"

#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "link/link_screen.h"
#include "platform/kit/headless.h"
#include "tests/support/link_harness.h"

namespace cfy::link {
namespace {

class ProgressTest : public ::testing::Test {
protected:
    // Writes a request and its setter the way a dialog would. The setter 273 is a marker: the
    // trace test looks for "by 273" in the text. The cast checks nothing, so callers pass numbers
    // of StopRequest.
    void request(int value) {
        env.kit.push([value] {
            link_status().general_Status = static_cast<StopRequest>(value);
            link_status().status_Setter = 273;
        });
    }
    // A dialog marked as closing can still be on the stack, so it is left out. The comparison adds
    // 1 or 0 for each entry.
    [[nodiscard]] int open_dialogs(int resource) const {
        int n = 0;
        for (const kit::Dialog* d : kit::dialog_stack()) n += d->resource == resource && !d->closing;
        return n;
    }

    test::LinkEnvironment env;
};

TEST_F(ProgressTest, PollReturnsTheRequestOnceAndTracesIt) {
    test::TraceCapture trace;
    EXPECT_EQ(poll_Status(7), 0);
    request(1);
    EXPECT_EQ(poll_Status(8), 1);
    // Same caller, no new request: the first poll must have cleared it.
    EXPECT_EQ(poll_Status(8), 0);
    const std::string text = trace.finish();
    EXPECT_NE(text.find("general_Status set to 1 by 273, call from = 8"), std::string::npos) << text;
    EXPECT_EQ(text.find("call from = 7"), std::string::npos) << "a poll with no request writes nothing";
}

TEST_F(ProgressTest, StopPressedThreeTimesBeepsOnce) {
    conndlg_open();
    // Three presses before a single poll must merge into one request: one result of 1, one beep,
    // then 0.
    for (int i = 0; i < 3; ++i) env.kit.press(core::k_modem_connection_dialog, 4);
    EXPECT_EQ(poll_Status(7), 1);
    EXPECT_EQ(env.kit.beeps, 1);
    EXPECT_EQ(link_status().status_Setter, core::k_modem_connection_dialog);
    EXPECT_EQ(poll_Status(7), 0);
}

TEST_F(ProgressTest, AnswerModeOnLineAsksBeforeTerminating) {
    core::settings().mode = core::k_mode_answer;
    link_status().link_State = k_online;
    struct Case {
        std::vector<int> buttons;
        int result;
    };
    // "&No" keeps going; "&Terminate" stops; the blank button leaves the question open.
    for (const Case& c : {Case{{1}, 0}, Case{{4}, 1}, Case{{5, 4}, 1}, Case{{5, 1}, 0}}) {
        SCOPED_TRACE(c.buttons.size());
        env.kit.beeps = 0;
        request(1);
        env.kit.hold();
        // The answers are given before the poll because poll_Status opens the question itself and
        // returns only with a result. For {5, 4} button 5 leaves it open and 4 ends it with 1.
        for (int b : c.buttons) env.kit.press(core::k_terminate_dialog, b);
        EXPECT_EQ(poll_Status(4), c.result);
        EXPECT_EQ(env.kit.beeps, 1) << "the question beeps when it opens";
        EXPECT_EQ(open_dialogs(core::k_terminate_dialog), 0);
        // A refused stop is cleared as well, or the next poll would ask again.
        EXPECT_EQ(link_status().general_Status, StopRequest::none);
    }
}

TEST_F(ProgressTest, NoQuestionOffLineOrInControlMode) {
    // Each pair lacks one of the two conditions for the question, so request 2 comes straight
    // back.
    for (auto [mode, state] : {std::pair{core::k_mode_answer, k_offline}, std::pair{core::k_mode_control, k_online}}) {
        core::settings().mode = static_cast<core::Mode>(mode);
        link_status().link_State = state;
        request(2);
        EXPECT_EQ(poll_Status(3), 2);
        EXPECT_EQ(env.kit.beeps, 0);
    }
}

// With no screen installed a request is taken without the question, and the waits show
// nothing but the trace.
TEST_F(ProgressTest, WithoutAScreenNothingIsAskedOrShown) {
    link_screen() = LinkScreen{};
    // Mode and state are those that lead to the question, which leaves the absent screen as the
    // only reason it is not asked.
    core::settings().mode = core::k_mode_answer;
    link_status().link_State = k_online;
    request(1);
    EXPECT_EQ(poll_Status(4), 1);
    test::TraceCapture trace;
    show_waiting();
    show_link_try(1, 10);
    EXPECT_FALSE(conndlg_is_open());
    conndlg_close();
    EXPECT_TRUE(kit::dialog_stack().empty());
    EXPECT_EQ(env.kit.beeps, 0);
    const std::string text = trace.finish();
    EXPECT_NE(text.find("\nStatus:Waiting for the Remote"), std::string::npos) << text;
    EXPECT_NE(text.find("\nStatus:Try 1 of 10"), std::string::npos) << text;
}

TEST_F(ProgressTest, StatusLinesAreCentredInTheirControls) {
    conndlg_open();
    const kit::WindowId w = kit::top_dialog(core::k_modem_connection_dialog);
    conndlg_line(1, "Looking for Modem");
    conndlg_line(2, "5551234");
    // Lines are mapped to controls, not offset: 1 goes to 5, 2 to 6, but 9 to 7.
    conndlg_line(9, "Trouble");
    std::string centred = "Looking for Modem";
    core::pad_text(centred, 53, 1);
    EXPECT_EQ(kit::kit_get_control_text(w, 5), centred);
    // The L standing beyond position 0 proves that padding was put in front.
    EXPECT_GT(centred.find('L'), 0u);
    EXPECT_NE(kit::kit_get_control_text(w, 6).find("5551234"), std::string::npos);
    EXPECT_NE(kit::kit_get_control_text(w, 7).find("Trouble"), std::string::npos);
}

TEST_F(ProgressTest, StatusLineTextIsTracedUnpadded) {
    test::TraceCapture trace;
    conndlg_line(1, "Now Dialing");  // no dialog: only the trace
    EXPECT_NE(trace.finish().find("\nStatus:Now Dialing"), std::string::npos);
}

TEST_F(ProgressTest, OpeningTwiceKeepsOneDialog) {
    conndlg_open();
    conndlg_open();
    EXPECT_EQ(open_dialogs(core::k_modem_connection_dialog), 1);
    EXPECT_TRUE(conndlg_is_open());
}

TEST_F(ProgressTest, ClosingFromTheProgramLeavesTheCloseRequest) {
    conndlg_open();
    // Set to stop first, so that the check below shows the close overwriting it.
    link_status().general_Status = link::StopRequest::stop;
    conndlg_close();
    EXPECT_FALSE(conndlg_is_open());
    EXPECT_EQ(link_status().general_Status, StopRequest::window_closed);
    conndlg_open();
    EXPECT_EQ(link_status().general_Status, StopRequest::none) << "opening clears the request";
}

TEST_F(ProgressTest, UserClosingTheWindowIsRequestTwo) {
    conndlg_open();
    env.kit.close(core::k_modem_connection_dialog);
    EXPECT_EQ(poll_Status(20), 2);
    EXPECT_FALSE(conndlg_is_open());
    conndlg_line(1, "after");  // the forgotten window is not touched
}

TEST_F(ProgressTest, KeysInTheDialogBeepExceptHelp) {
    conndlg_open();
    env.kit.key(core::k_modem_connection_dialog, 'x');
    env.kit.dialog_event(core::k_modem_connection_dialog, kit::k_event_ok);
    kit::kit_process_events();
    EXPECT_EQ(env.kit.beeps, 2);
    EXPECT_EQ(link_status().general_Status, StopRequest::none);
}

}  // namespace
}  // namespace cfy::link
