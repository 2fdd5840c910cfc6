/*
 * Drives the conversion status screen as a running conversion does and reads back its controls,
 * the log and the stop request. A run opens the screen, starts the progress of a file, reports its
 * blocks, ends the file and marks the conversion done; only then does the Done button close the
 * screen. Each report writes its line and then polls the link, and its result tells the run
 * whether to go on. The stop request in link_status() is shared by the buttons, the close box and
 * the poll, so many tests check who sets it and who clears it.
 */
#include "xfer/conversion_status.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/log.h"
#include "link/progress.h"
#include "tests/support/fixture.h"

namespace cfy::xfer {
namespace {

constexpr int k_select_files = 264;
constexpr int k_show_new_files = 1203;

// The status lines are padded to 53 characters, so expected texts need the same padding. The
// button, the file count and the two progress lines are compared without it.
std::string centred(std::string text) { return core::pad_text(text, 53, 1); }

// Kept outside the fixture because the poll is a plain function without access to its members. The
// list outlives a test, so SetUp empties it.
std::vector<int>& poll_callers() {
    static std::vector<int> callers;
    return callers;
}

// Stands in for the link layer's poll: lets pending input run, then hands
// back the stop request and clears it.
int fake_poll(int caller) {
    poll_callers().push_back(caller);
    // Runs before the request is read, so that a press waiting in the queue is answered by this
    // poll and not by the next.
    kit::kit_process_events();
    link::LinkStatus& link = link::link_status();
    const int request = static_cast<int>(link.general_Status);
    // Reading uses the request up: one Stop ends one report, and the report after it returns true
    // again.
    link.general_Status = link::StopRequest::none;
    return request;
}

// Puts fake_poll in place of the link's poll, and remembers the window that open() finds so that
// the helpers can address its controls.
class ConversionStatusTest : public test::ProgramTest {
protected:
    void SetUp() override {
        poll_callers().clear();
        set_status_poll(fake_poll);
    }
    void open() {
        ASSERT_TRUE(openConversionStatus());
        m_window = kit::top_dialog(core::k_conversion_status_dialog);
        ASSERT_NE(m_window, 0);
    }
    std::string text(int control) const { return kit::kit_get_control_text(m_window, control); }
    void press(int control) { kit::input_control(m_window, control, kit::ControlAction::clicked); }
    bool is_open() const { return kit::kit_window_open(m_window); }
    std::string log() const {
        // The log is closed first, so that what was written is in the file when it is read.
        diag::log_close();
        return test::read_file(m_dir / diag::k_log_file_name);
    }

    kit::WindowId m_window = 0;
};

TEST_F(ConversionStatusTest, OpeningShowsTheDirectionAndWaits) {
    struct Case {
        std::int16_t direction;
        const char* text;
    };
    // The wording follows the order of the work: direction 1 transfers first, direction 0
    // translates first.
    const Case cases[] = {{1, "Transferring and Translating"}, {0, "Translating and Transferring"}};
    for (const Case& c : cases) {
        core::settings().direction = static_cast<core::Direction>(c.direction);
        // Set again in each round, so that each opening has a stale request to clear. If it
        // stayed, the first report would stop the new run.
        link::link_status().general_Status =
            link::StopRequest::window_closed;  // left by a progress window closed earlier
        open();
        EXPECT_EQ(text(5), centred(c.text));
        EXPECT_EQ(text(7), centred("To"));
        EXPECT_EQ(text(9), centred("Initializing"));
        EXPECT_EQ(text(1), " Wait ");
        EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
        // Needed before the next round, as opening a screen that is already open returns false.
        closeConversionStatus();
    }
    const std::string written = log();
    EXPECT_NE(written.find("Transferring and Translating"), std::string::npos);
    EXPECT_NE(written.find("Translating and Transferring"), std::string::npos);
}

TEST_F(ConversionStatusTest, SecondOpenOnlyBringsItToTheFront) {
    open();
    EXPECT_FALSE(openConversionStatus());
    EXPECT_EQ(kit::top_dialog(core::k_conversion_status_dialog), m_window);
    // One dialog on the stack shows that the second call did not put another on top.
    EXPECT_EQ(kit::dialog_stack().size(), 1u);
}

TEST_F(ConversionStatusTest, ProgressReportsShowOnLineTwoAndAnswerTheStopRequest) {
    using Report = bool (*)();
    // Each kind of report polls under a number of its own: 8 for received, 9 for sent, 10 for
    // translation.
    struct Case {
        Report report;
        int caller;
        const char* shown;
    };
    const Case cases[] = {
        {[] { return reportReceived(3, 1536); }, 8, "Received Block 3 ( 1536 Characters)"},
        {[] { return reportSent(70000, 35840000); }, 9, "Sent Block 70000 ( 35840000 Characters)"},
        {[] { return reportTranslation("50%"); }, 10, "Translation 50%"},
    };
    open();
    // Each report is called three times: with nothing pending it returns true, with a Stop waiting
    // false, and then true again because the poll has cleared the request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        poll_callers().clear();
        EXPECT_TRUE(c.report());
        EXPECT_EQ(text(10), centred(c.shown));
        // Exactly one poll for each report, under the right number.
        EXPECT_EQ(poll_callers(), std::vector<int>{c.caller});

        // The press is only queued here. It takes effect when the poll inside the next report lets
        // events run.
        m_kit.press(core::k_conversion_status_dialog, 4);
        EXPECT_FALSE(c.report());
        // Stop asks the run to end but leaves the screen open.
        EXPECT_TRUE(is_open());
        EXPECT_TRUE(c.report());
    }
}

// The "H:MM:SS" or "M:SS" before " left" on a bar line, in seconds.
int seconds_left_shown(const std::string& bar) {
    const std::size_t end = bar.rfind(" left");
    int seconds = 0, part = 0;
    // Starts after the blank in front of the time. The search begins at end - 1, so it cannot find
    // the blank of " left" itself.
    for (std::size_t at = bar.rfind(' ', end - 1) + 1; at < end; ++at) {
        if (bar[at] == ':') {
            // Each colon raises what came before by a factor of 60. For 1:02:03 the first gives (0
            // + 1) * 60 = 60, the second (60 + 2) * 60 = 3720, and the last part makes it 3723.
            seconds = (seconds + part) * 60;
            part = 0;
        } else {
            part = part * 10 + (bar[at] - '0');
        }
    }
    return seconds + part;
}

TEST_F(ConversionStatusTest, TheBarTellsTheTimeTheRestOfTheFileTakes) {
    // 1 MiB at 19200 baud: a block of 4096 bytes every 4096 / 1920 s.
    constexpr std::int32_t k_total = 1'048'576, k_block = 4096;
    // Whole milliseconds: 4096000 / 1920 gives 2133, slightly short of the true time. Over 256
    // blocks that is 546,048 ms, or 1,920.3 bytes a second, still shown as 1,920.
    constexpr std::int64_t k_block_ms = k_block * 1000 / 1920;
    open();
    start_file_progress(k_total);
    EXPECT_EQ(text(14), "[...............................]   0%");
    EXPECT_EQ(text(15), "0 of 1,048,576 bytes  0 bytes/s");
    int last_percent = -1;
    // Makes 256 rounds, as 256 * 4096 is exactly the total, so the last report reaches 100%.
    for (std::int32_t blocks = 1; blocks * k_block <= k_total; ++blocks) {
        // The clock moves before the report, because rate and time left are worked out from the
        // time passed. A step of 2133 ms is also long enough for the bar to be drawn anew each
        // time.
        m_clock.advance_ms(k_block_ms);
        ASSERT_TRUE(reportReceived(blocks, blocks * k_block));
        const std::string bar = text(14);
        // The number stands after the closing bracket; stoi skips the blanks before it and stops
        // at the percent sign.
        const int percent = std::stoi(bar.substr(bar.find(']') + 1));
        EXPECT_GE(percent, last_percent);
        last_percent = percent;
        const std::int64_t rest_ms = (k_total / k_block - blocks) * k_block_ms;
        // Allows a tenth of the remaining time plus one second. After the first block 543.9 s
        // remain, so about 55 s either way; at the end nothing remains, and the one second covers
        // the rounding.
        EXPECT_NEAR(seconds_left_shown(bar), rest_ms / 1000.0, rest_ms / 1000.0 * 0.10 + 1) << bar;
    }
    EXPECT_EQ(last_percent, 100);
    EXPECT_EQ(text(15), "1,048,576 of 1,048,576 bytes  1,920 bytes/s");
    EXPECT_EQ(text(10), centred("Received Block 256 ( 1048576 Characters)")) << "the block line stays as it was";
}

TEST_F(ConversionStatusTest, TheBarMovesAFewTimesASecondAndShowsTheEnd) {
    open();
    start_file_progress(10'000);
    const std::string first = text(14);
    // These four reports come at 50, 100, 150 and 200 ms, all before the quarter second is up: the
    // block line follows each of them while the bar keeps its first text.
    for (std::int32_t blocks = 1; blocks <= 4; ++blocks) {
        m_clock.advance_ms(50);
        ASSERT_TRUE(reportSent(blocks, blocks * 512));
        EXPECT_EQ(text(10), centred("Sent Block " + std::to_string(blocks) + " ( " + std::to_string(blocks * 512) +
                                    " Characters)"));
        EXPECT_EQ(text(14), first) << "within a quarter of a second of the last showing";
    }
    // Brings the time to 250 ms, when the bar may be drawn again.
    m_clock.advance_ms(50);
    ASSERT_TRUE(reportSent(5, 2560));
    // 2,560 of 10,000 bytes is 25.6%, cut to 25, and 7 of the 31 places are filled. At 10,240
    // bytes a second the other 7,440 take 0.7 s, shown as 0:01.
    EXPECT_EQ(text(14), "[#######........................]  25%  0:01 left");
    // A translated file that ends short of its source's size still ends full.
    m_clock.advance_ms(50);
    ASSERT_TRUE(reportSent(6, 3000));
    // Draws at once, though only 50 ms have passed since the last showing, and takes the 3,000
    // bytes reached as the total. In 300 ms that makes 10,000 bytes a second.
    end_file_progress();
    EXPECT_EQ(text(14), "[###############################] 100%  0:00 left");
    EXPECT_EQ(text(15), "3,000 of 3,000 bytes  10,000 bytes/s");
}

TEST_F(ConversionStatusTest, AFileOfUnknownSizeShowsBytesAndRateOnly) {
    open();
    // Size 0 means unknown: without a total there is no percentage and no time left, so the bar
    // line stays empty. The rate needs only the clock: 1,024 bytes in 2 s give 512.
    start_file_progress(0);
    m_clock.advance_ms(2000);
    ASSERT_TRUE(reportReceived(2, 1024));
    EXPECT_EQ(text(14), "");
    EXPECT_EQ(text(15), "1,024 bytes  512 bytes/s");
}

TEST_F(ConversionStatusTest, StopTwiceBeforeTheNextBlockIsOneRequest) {
    open();
    m_kit.press(core::k_conversion_status_dialog, 4);
    m_kit.press(core::k_conversion_status_dialog, 4);
    // Handles both presses before any report polls, so the second finds the request of the first
    // still standing.
    kit::kit_process_events();
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::stop);
    EXPECT_EQ(link::link_status().status_Setter, core::k_conversion_status_dialog);
    EXPECT_FALSE(reportSent(1, 512));
    // Had the two presses been counted separately, this report would have been stopped as well.
    EXPECT_TRUE(reportSent(2, 1024));
}

TEST_F(ConversionStatusTest, DoneOnlyBeepsUntilTheRunHasEnded) {
    open();
    // Control 1 reads " Wait " during the run, and pressing it then neither closes the screen nor
    // asks for a stop.
    press(1);
    EXPECT_TRUE(is_open());
    EXPECT_EQ(m_kit.beeps, 1);
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);

    // Nobody polls after the last block, so markConversionDone() has to drop this request or it
    // would be left for the next run.
    link::link_status().general_Status = link::StopRequest::stop;  // a Stop that came too late
    markConversionDone();
    // One beep from the early press and one from the end of the run.
    EXPECT_EQ(m_kit.beeps, 2);
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
    EXPECT_EQ(text(1), " Done ");
    press(1);
    EXPECT_FALSE(is_open());
    // Closing after the end raises no request, whereas closing during the run does.
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
}

TEST_F(ConversionStatusTest, StopAfterTheRunClosesLikeDone) {
    open();
    markConversionDone();
    press(4);
    EXPECT_FALSE(is_open());
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
}

TEST_F(ConversionStatusTest, DoneRefreshesTheTargetPaneWhenItShowsNewFiles) {
    // Direction 0 fills the left pane and direction 1 the right. Only the setting of the pane
    // being filled counts, so the flag of the other side must not cause a refresh.
    struct Case {
        std::int16_t direction, show_left, show_right;
        bool refreshed;
    };
    const Case cases[] = {
        {0, 1, 0, true},  // from the Macintosh into the left pane
        {0, 0, 1, false},
        {1, 0, 1, true},
        {1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << c.show_left << c.show_right);
        std::vector<int> events;
        // Stands in for the Select Files screen under its dialog id and records each event sent to
        // it.
        ASSERT_TRUE(kit::kit_open_dialog(kit::k_kind_modeless, k_select_files, [&](int event, kit::EventRecord&) {
            events.push_back(event);
            return 1;
        }));
        core::Settings& s = core::settings();
        s.direction = static_cast<core::Direction>(c.direction);
        s.showNewFilesLeft = c.show_left;
        s.showNewFilesRight = c.show_right;
        open();
        markConversionDone();
        press(1);
        EXPECT_FALSE(is_open());
        // Counts the one event of interest, so other events that reach the dialog do not matter.
        EXPECT_EQ(std::count(events.begin(), events.end(), k_show_new_files), c.refreshed ? 1 : 0);
        // The handler holds a reference to this round's events, so the dialog has to go before
        // that list does.
        kit::kit_close_window(kit::top_dialog(k_select_files));
    }
}

TEST_F(ConversionStatusTest, FileCount) {
    struct Case {
        int i, n;
        const char* text;
    };
    // A count is worth showing only for more than one file: totals of 1 and 0 give an empty text.
    const Case cases[] = {{1, 1, ""}, {1, 0, ""}, {2, 3, "File 2 of 3"}, {12, 12, "File 12 of 12"}};
    open();
    for (const Case& c : cases) {
        showFileCount(c.i, c.n);
        EXPECT_EQ(text(13), c.text);
        EXPECT_EQ(file_count_text(), c.text);
    }
}

TEST_F(ConversionStatusTest, StatusLineNumbersOutsideOneToThreeMeanLineFour) {
    struct Case {
        int line, control;
    };
    const Case cases[] = {{1, 9}, {2, 10}, {3, 11}, {4, 12}, {0, 12}, {7, 12}, {-1, 12}};
    open();
    for (const Case& c : cases) {
        // The number is part of the text, so what an earlier round left in control 12 cannot pass
        // for this one.
        const std::string shown = "line " + std::to_string(c.line);
        statusLine(c.line, shown);
        EXPECT_EQ(text(c.control), centred(shown)) << c.line;
    }
}

TEST_F(ConversionStatusTest, StatusLineTextsAndWhichOfThemAreLogged) {
    open();
    statusLineText(1, 17);
    EXPECT_EQ(text(9), centred("Initializing for File Transfer"));
    statusLineText(2, 30);
    EXPECT_EQ(text(10), centred("File Transfer Complete"));
    // Text 0 is empty, which clears the line.
    statusLineText(3, 0);
    EXPECT_EQ(text(11), centred(""));
    const std::string written = log();
    EXPECT_NE(written.find("File Transfer Complete"), std::string::npos);
    // Both texts reach the screen but only the second reaches the log, so being shown does not
    // imply being logged.
    EXPECT_EQ(written.find("Initializing for File Transfer"), std::string::npos);
}

TEST_F(ConversionStatusTest, FromAndToLinesAreShownAndLogged) {
    open();
    showFrom("LETTER.DOC", "Word (PC)");
    showTo("LETTER.DOC (MacWt)", "MacWrite");
    EXPECT_EQ(text(6), centred("LETTER.DOC - Word (PC)"));
    EXPECT_EQ(text(8), centred("LETTER.DOC (MacWt) - MacWrite"));
    const std::string written = log();
    EXPECT_NE(written.find("From: LETTER.DOC - Word (PC)"), std::string::npos);
    // The log pads "To:" to the width of "From:", so the names stand below each other; the screen
    // lines have no such prefix.
    EXPECT_NE(written.find("To:   LETTER.DOC (MacWt) - MacWrite"), std::string::npos);
}

TEST_F(ConversionStatusTest, ClosedByTheUserDuringTheRunRaisesARequest) {
    open();
    // Closed through the window's own close box while the run is still going, so the run has to
    // learn of it by a request.
    kit::input_close(m_window);
    EXPECT_FALSE(is_open());
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::window_closed);
    EXPECT_EQ(link::link_status().status_Setter, core::k_conversion_status_dialog);
    // The report still polls with its screen gone, which is how the run finds out that it should
    // stop.
    EXPECT_FALSE(reportReceived(1, 512));
    // The run goes on reporting into a closed screen without harm.
    statusLine(3, "TRANSLATION ERROR = 105");
    markConversionDone();
    // A run that ended this way does not keep the next one from opening its screen.
    EXPECT_TRUE(openConversionStatus());
}

TEST_F(ConversionStatusTest, ClosedByTheProgramLeavesNoStopRequest) {
    open();
    // The same closing, but by the program, so it must not look like the user's wish to stop.
    closeConversionStatus();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
    closeConversionStatus();  // nothing open: nothing happens
}

TEST_F(ConversionStatusTest, KeysBeep) {
    open();
    kit::EventRecord key;
    key.key = 'x';
    // A character key is refused with a beep and does not act as a button.
    kit::input_dialog_event(m_window, kit::k_event_char, key);
    EXPECT_EQ(m_kit.beeps, 1);
    EXPECT_TRUE(is_open());
}

}  // namespace
}  // namespace cfy::xfer
