/*
 * Tests the Answer mode status screen on the test kit: opening and closing it, its three text
 * lines, the folder line and its event handler. Text goes in through the screen's functions and is
 * read back from the dialog's controls, and from the log or trace file once that is closed. The
 * second fixture goes further and starts Answer mode from the Control screen, through the
 * connect_answer hook, with a port that fails to open.
 */
#include "screens/answer_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/hostfs.h"
#include "link/progress.h"
#include "platform/kit/model.h"
#include "screens/control_screen.h"
#include "tests/support/calling_peer.h"
#include "tests/support/fixture.h"

namespace cfy::screens {
namespace {

using core::k_answer_status_dialog;
using fs::FileEntry;
using fs::FsRequest;
using fs::host_state;
using fs::new_entry;

constexpr int k_line_width = 53;

// A file that cannot be opened gives an empty string, so a search in it finds nothing.
std::string read_text(const char* name) {
    std::ifstream f(name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Builds the expected control text with the program's own pad_text, so tests compare the padding
// as well as the words.
std::string centred(std::string text) { return core::pad_text(text, k_line_width, 1); }

class AnswerStatusTest : public test::ProgramTest {
protected:
    // Set before the test body runs, because menu states depend on the mode: item 769 stays gray
    // in Answer mode even after the screen closes.
    AnswerStatusTest() { core::settings().mode = core::k_mode_answer; }
    [[nodiscard]] static std::string control_text(int control) {
        return kit::kit_get_control_text(kit::top_dialog(k_answer_status_dialog), control);
    }
    [[nodiscard]] static int open_count() {
        int n = 0;
        // A dialog can still be on the stack while it is closing, and such a one is not counted.
        for (const kit::Dialog* d : kit::dialog_stack()) n += d->resource == k_answer_status_dialog && !d->closing;
        return n;
    }
    [[nodiscard]] static std::string log_text() {
        // The log is closed before it is read, so the file is complete.
        diag::log_close();
        return read_text(diag::k_log_file_name);
    }
    // A path list: the volume C: and one folder per name.
    void set_path(const std::vector<std::string>& folders) {
        // Empties the lists first, since a test may call this several times on the same request.
        request.clear_lists();
        auto volume = new_entry();
        volume->kind = fs::KIND_VOLUME;
        volume->volume = 3;
        volume->name = "C:";
        // append takes over the entry, so the pointer it returns is what remains for use
        // afterwards.
        FileEntry* last = request.path.append(std::move(volume));
        std::int32_t depth = 0;
        for (const std::string& name : folders) {
            auto e = new_entry();
            e->kind = fs::KIND_FOLDER;
            e->id = ++depth;
            e->name = name;
            last = request.path.append(std::move(e));
        }
        // Must point at the last entry of the path, which is the volume itself when there are no
        // folders.
        request.pathTail = last;
    }

    FsRequest request;
};

TEST_F(AnswerStatusTest, OpeningTwiceOnlyBringsTheScreenToTheFront) {
    EXPECT_EQ(openAnswerStatus(), 1);
    EXPECT_NE(answer_status_state().window, 0);
    for (int menu : {256, 512, 769, 1024}) EXPECT_FALSE(kit::kit_menu_enabled(menu)) << menu;
    EXPECT_EQ(openAnswerStatus(), 0);
    EXPECT_EQ(open_count(), 1);
    closeAnswerStatus();
    EXPECT_EQ(open_count(), 0);
    EXPECT_EQ(answer_status_state().window, 0);
    for (int menu : {256, 512, 1024}) EXPECT_TRUE(kit::kit_menu_enabled(menu)) << menu;
    EXPECT_FALSE(kit::kit_menu_enabled(769)) << "Set Translators stays gray in Answer mode";
}

TEST_F(AnswerStatusTest, LinesAreCentredInTheirControlsAndTraced) {
    diag::trace_open();
    ASSERT_EQ(openAnswerStatus(), 1);
    answerStatusLine(1, "first");
    answerStatusLine(2, "second");
    answerStatusLine(3, "third");
    // A line number other than 1 or 2 goes to the third line, so this text replaces "third" in
    // control 7.
    answerStatusLine(9, "any other");
    EXPECT_EQ(control_text(5), centred("first"));
    EXPECT_EQ(control_text(6), centred("second"));
    EXPECT_EQ(control_text(7), centred("any other"));
    diag::trace_close();
    const std::string trace = read_text("Trace");
    EXPECT_NE(trace.find("Status:first"), std::string::npos);
    EXPECT_NE(trace.find("Status:any other"), std::string::npos);
}

TEST_F(AnswerStatusTest, TextsAreLoggedButNotConnectedIsOnlyShown) {
    ASSERT_EQ(openAnswerStatus(), 1);
    answerStatusText(1, 1);
    // Text 8 is "Not Connected", which must reach the screen but not the log; text 0 blanks the
    // line.
    answerStatusText(2, 8);
    answerStatusText(3, 0);
    EXPECT_EQ(control_text(5), centred("Waiting for Connection from Remote Macintosh"));
    EXPECT_EQ(control_text(6), centred("Not Connected"));
    EXPECT_EQ(control_text(7), centred(""));
    answer_sending_file("REPORT.TXT");
    EXPECT_EQ(control_text(7), centred("Sending File-> REPORT.TXT"));
    answer_receiving_file("memo");
    const std::string log = log_text();
    EXPECT_NE(log.find("Waiting for Connection from Remote Macintosh"), std::string::npos);
    EXPECT_NE(log.find("Sending File-> REPORT.TXT"), std::string::npos);
    EXPECT_NE(log.find("Receiving File-> memo"), std::string::npos);
    EXPECT_EQ(log.find("Not Connected"), std::string::npos);
}

TEST_F(AnswerStatusTest, TheFolderLineShortensDeepPaths) {
    struct Case {
        std::vector<std::string> folders;
        std::string line;
    };
    // "Directory-> C:\...\" takes 19 characters, so with this name the line would be 79 long and
    // is cut to 60, keeping 41 of the N's. The four-folder case is 12 + 2 + 4 * 9 = 50 and stays
    // whole; adding "\E" makes 52, and the middle folders give way to "...".
    const std::string sixty(60, 'N');
    const std::vector<Case> cases{
        {{}, "Directory-> C:"},
        {{"LETTERS"}, "Directory-> C:\\LETTERS"},
        // 50 characters exactly are kept whole.
        {{"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD"}, "Directory-> C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD"},
        {{"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "E"}, "Directory-> C:\\...\\E"},
        {{"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "LETTERS"},
         "Directory-> C:\\...\\LETTERS"},
        {{"A", sixty}, ("Directory-> C:\\...\\" + sixty).substr(0, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        set_path(c.folders);
        EXPECT_EQ(host_directory_text(request), c.line);
        EXPECT_LE(host_directory_text(request).size(), 60u);
    }
    ASSERT_EQ(openAnswerStatus(), 1);
    showHostDirectory(request);
    // At 60 characters this line is longer than the 53 columns of the control, so the screen is
    // compared with what pad_text makes of it, while the log must hold it in full.
    EXPECT_EQ(control_text(6), centred(cases.back().line));
    EXPECT_NE(log_text().find(cases.back().line), std::string::npos);
}

TEST_F(AnswerStatusTest, TheHandlerSetsTheRequestAndForgetsAClosedWindow) {
    ASSERT_EQ(openAnswerStatus(), 1);
    for (int control : {4, 2}) {
        // Reset for both controls, so that the second cannot pass on the request left by the
        // first.
        link::link_status() = link::LinkStatus{};
        kit::EventRecord r;
        answer_status_event(control, r);
        EXPECT_EQ(link::link_status().general_Status, link::StopRequest::stop);
        EXPECT_EQ(link::link_status().status_Setter, k_answer_status_dialog);
    }
    // These events are answered with 1 and a single beep.
    for (int event : {1, 20}) {
        m_kit.beeps = 0;
        kit::EventRecord r;
        EXPECT_EQ(answer_status_event(event, r), 1);
        EXPECT_EQ(m_kit.beeps, 1);
    }
    kit::EventRecord key;
    key.key = 'x';
    // An ordinary key beeps. F1 brings up the help topics instead, so the count must still be 1
    // after it.
    m_kit.beeps = 0;
    answer_status_event(kit::k_event_char, key);
    EXPECT_EQ(m_kit.beeps, 1);
    key.key = kit::k_key_f1;
    answer_status_event(kit::k_event_char, key);
    EXPECT_EQ(m_kit.starved, 1) << "the help topics were shown";
    EXPECT_EQ(m_kit.beeps, 1);

    m_kit.close(k_answer_status_dialog);
    // The close takes effect when events are processed. It is recorded as window_closed, distinct
    // from the stop set by the buttons, and the window number goes back to 0.
    kit::kit_process_events();
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::window_closed);
    EXPECT_EQ(answer_status_state().window, 0);
    EXPECT_TRUE(host_state().end_requested) << "the host ends at its next wait";
    EXPECT_NE(log_text().find("Communications Error Summary"), std::string::npos);
    answerStatusLine(1, "not shown");  // no screen: nothing is sent to it
}

// Connect in Answer mode through the Control screen's hook, with a port that cannot open.
class AnswerConnectTest : public AnswerStatusTest {
protected:
    // Members are initialised before this body runs, so the port setting is already in the
    // environment when the Control screen is shown.
    AnswerConnectTest() {
        core::shell_hooks().connect_answer = [this] { answer_connect(request); };
        control_show();
        control = control_screen_state().control_Window;
    }
    // "tcp:" names neither host nor port, so opening it fails and Answer mode ends by itself.
    test::EnvVar m_port{"CFY_COM1", "tcp:"};
    kit::WindowId control = 0;
};

TEST_F(AnswerConnectTest, ConnectRunsAnswerModeWithTheControlScreenDisabled) {
    bool disabled_meanwhile = false;
    test::PumpHook hook(m_kit, [&] {
        // Samples the Control screen while the status window exists; before and after that it is
        // enabled and would spoil the result.
        if (answer_status_state().window != 0) disabled_meanwhile = !kit::find_window(control)->enabled;
    });
    m_kit.select(core::k_control_dialog, 6, 0);  // Answer
    m_kit.press(core::k_control_dialog, 1);
    kit::kit_process_events();
    EXPECT_TRUE(disabled_meanwhile);
    EXPECT_TRUE(kit::find_window(control)->enabled);
    // Stops the test here if no box was shown, since back() on an empty list is undefined.
    ASSERT_FALSE(m_kit.boxes.empty());
    EXPECT_EQ(m_kit.boxes.back().text,
              "Connection Error = 124 That Port is Not Available: tcp:: not a device path or tcp:HOST:PORT");
    EXPECT_EQ(open_count(), 0) << "the screen closes when Answer mode ends";
}

TEST_F(AnswerConnectTest, ConnectWhileTheScreenIsOpenOnlyBringsItToTheFront) {
    ASSERT_EQ(openAnswerStatus(), 1);
    // The port could not have been opened, so the absence of an error box shows that no connection
    // was tried.
    answer_connect(request);
    EXPECT_TRUE(m_kit.boxes.empty()) << "nothing was served";
    EXPECT_EQ(open_count(), 1);
    EXPECT_TRUE(kit::find_window(control)->enabled);
}

}  // namespace
}  // namespace cfy::screens
