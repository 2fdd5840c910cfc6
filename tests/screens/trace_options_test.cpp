/*
 * Queues the user's input on the headless backend, then opens the trace options dialog, which
 * consumes that queue before trace_options_open() returns. Input therefore has to be queued first,
 * and checks on the open dialog are queued between the clicks. Afterwards the tests look at
 * trace_state() and at the files in the current folder. Item 4 is the check box, button 1 applies
 * the choice and button 2 drops it.
 */
#include "screens/trace_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/resource_ids.h"
#include "diag/trace.h"
#include "platform/kit/headless.h"

namespace cfy::screens {
namespace {

namespace fs = std::filesystem;
constexpr int k_dialog = core::k_trace_options_dialog;

// Runs each test in a fresh temporary folder: trace files are written to the current one.
class TraceOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "cfy_trace_options_XXXXXX").string();
        // mkdtemp() replaces the X's in place, hence the writable string.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        fs::current_path(m_dir);
        diag::trace_reset();
    }
    void TearDown() override {
        diag::trace_reset();
        // Leave the folder before deleting it, so the process is not left in a directory that is
        // gone.
        fs::current_path(m_home);
        fs::remove_all(m_dir);
        EXPECT_EQ(hb.starved, 0);
    }
    // Opens the dialog, clicks the check box `clicks` times and leaves with `button`.
    void run(int clicks, int button) {
        for (int i = 0; i < clicks; ++i) hb.press(k_dialog, 4);
        hb.press(k_dialog, button);
        EXPECT_EQ(trace_options_open(), 1);
    }
    static std::string read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    kit::HeadlessBackend hb;
    fs::path m_home;
    fs::path m_dir;
};

TEST_F(TraceOptionsTest, CheckBoxShowsTheCurrentChoice) {
    diag::trace_state().trace_On = true;
    // Runs when the queue reaches it, so it sees the box before the click and its twin below sees
    // it after. Button 2 then discards the click and tracing stays on.
    hb.push([] { EXPECT_TRUE(kit::kit_get_check(kit::top_dialog(k_dialog), 4)); });
    hb.press(k_dialog, 4);
    hb.push([] { EXPECT_FALSE(kit::kit_get_check(kit::top_dialog(k_dialog), 4)); });
    hb.press(k_dialog, 2);
    trace_options_open();
    EXPECT_TRUE(diag::trace_state().trace_On);
}

TEST_F(TraceOptionsTest, SwitchingOnOffAndOnAgainStartsANewFile) {
    run(1, 1);
    EXPECT_TRUE(diag::trace_state().trace_On);
    EXPECT_TRUE(diag::trace_state().trace_Active);
    run(1, 1);
    EXPECT_FALSE(diag::trace_state().trace_On);
    EXPECT_FALSE(diag::trace_state().trace_Active);
    run(1, 1);
    EXPECT_TRUE(diag::trace_state().trace_Active);
    // Closing writes the final line that the check on "Trace" looks for. The second switch-on
    // added a file rather than overwriting the first.
    diag::trace_close();
    EXPECT_TRUE(fs::exists("Trace"));
    EXPECT_TRUE(fs::exists("Trace.1"));
    EXPECT_NE(read("Trace").find("Trace Closed At"), std::string::npos);
    EXPECT_EQ(read("Trace.1").rfind("Crossferry", 0), 0u);
}

TEST_F(TraceOptionsTest, NothingHappensWithoutAChange) {
    struct Case {
        int clicks;
        int button;
    };
    // No click, two clicks that cancel out, and one click dropped by button 2.
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, button " << c.button);
        run(c.clicks, c.button);
        EXPECT_FALSE(diag::trace_state().trace_On);
        EXPECT_FALSE(fs::exists("Trace"));
    }
}

TEST_F(TraceOptionsTest, KeysBeepAndOtherEventsKeepItOpen) {
    hb.key(k_dialog, 'x');
    hb.dialog_event(k_dialog, kit::k_event_activate);
    hb.dialog_event(k_dialog, 77);
    // Queued behind the key and both events, so it proves that none of them closed the dialog.
    hb.push([] { EXPECT_NE(kit::top_dialog(k_dialog), 0); });
    run(0, 2);
    EXPECT_EQ(hb.beeps, 1);
}

}  // namespace
}  // namespace cfy::screens
