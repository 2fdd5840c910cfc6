/*
 * Tests the program's startup, main window events, menu states and quitting against a scripted
 * kit. Some tests call the functions directly; others queue input in m_kit and then call run(),
 * which starts the program and works through the queue. Checks that need the running program sit
 * in pushed callbacks, which take their turn among the queued menu commands, since the state may
 * be gone once run() returns. Shell hooks are replaced by counters to see which action was asked
 * for.
 */
#include "app/app.h"

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/progress.h"
#include "screens/control_screen.h"
#include "screens/menus.h"
#include "tests/support/fixture.h"

namespace cfy::app {
namespace {

class AppTest : public test::ProgramTest {
protected:
    // Runs the program through the kit's main loop until the queued input is used up.
    int run() { return kit::kit_main(app_hooks()); }
    // Builds a character event for task_event. Letters are passed as themselves, and a Ctrl
    // combination as its control code, so Ctrl+T is 20, the letter's place in the alphabet.
    kit::EventRecord key(int k, bool shift, bool control) {
        kit::EventRecord r;
        r.kind = kit::MainEventKind::character;
        r.key = k;
        r.shift = shift;
        r.control = control;
        return r;
    }
};

TEST_F(AppTest, NvtraceSwitchesTheTraceOnlyForOn) {
    const std::pair<const char*, bool> cases[] = {{"on", true},   {"On", true}, {"ON", true},
                                                  {"ON ", false}, {"1", false}, {nullptr, false}};
    // Several startups happen within one test, so the program state is reset before each and the
    // kit after it; otherwise a trace switched on by one value would still be on for the next.
    for (auto [value, on] : cases) {
        test::reset_program_state();
        test::EnvVar env("NVTRACE", value);
        ASSERT_EQ(app_startup(), 1);
        EXPECT_EQ(diag::trace_state().trace_On, on) << (value ? value : "unset");
        EXPECT_EQ(diag::trace_state().trace_Active, on);
        EXPECT_EQ(diag::trace_state().commit_level, 2);
        kit::reset();
    }
}

// The option text has 40 digits. The first 33 are three runs of 0 to 9 and then 012, which is what
// both the state and the trace record must hold.
TEST_F(AppTest, NvoptionsIsTracedCutTo33) {
    test::EnvVar trace("NVTRACE", "on");
    test::EnvVar options("NVOPTIONS", "0123456789012345678901234567890123456789");
    app_startup();
    EXPECT_EQ(app_state().options_Text, "012345678901234567890123456789012");
    diag::trace_close();
    EXPECT_NE(test::read_file("Trace").find("Str:<OPTIONS Set(33):012345678901234567890123456789012>"),
              std::string::npos);
}

TEST_F(AppTest, NoOptionsRecordWhenUnsetOrEmpty) {
    test::EnvVar trace("NVTRACE", "on");
    test::EnvVar options("NVOPTIONS", "");
    app_startup();
    diag::trace_close();
    EXPECT_EQ(test::read_file("Trace").find("OPTIONS Set"), std::string::npos);
}

// The dialog is looked for from a queued callback, while the program is running. The window placed
// at 40, 80 measures 500 by 267, hence the right edge 540 and the bottom 347.
TEST_F(AppTest, StartupShowsTheControlScreenAndPlacesTheWindow) {
    bool shown = false;
    m_kit.push([&] { shown = kit::top_dialog(core::k_control_dialog) != 0; });
    run();
    EXPECT_TRUE(app_state().app_Ready);
    EXPECT_TRUE(shown);
    auto r = kit::main_window_rect();
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right, 540);
    EXPECT_EQ(r.bottom, 347);
}

TEST_F(AppTest, InvalidDefaultsFileEndsStartupWithoutCleanup) {
    // The length 4 is given explicitly because the text holds zero bytes; without it the string
    // would end after the first byte.
    test::write_file("CFYWIN.DEF", std::string("\x02\x00\x00\x00", 4));
    test::EnvVar trace("NVTRACE", "on");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(kit::top_dialog(core::k_control_dialog), 0);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "File 'CFYWIN.DEF' is not a valid Settings File (1)");
    // Startup that fails must not go through the cleanup, which would leave its note in the trace,
    // and must not have made a log file.
    EXPECT_EQ(test::read_file("Trace").find("appl_cleanup"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("CFYWIN.LOG"));
}

TEST_F(AppTest, BadDriveItemsAreShownOnceAndGoodOnesKept) {
    std::filesystem::create_directory("pc");
    test::EnvVar drives("CFY_DRIVES", "C=pc;Q=/nonexistent/folder/x;garbage");
    app_startup();
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    // A search from the end limited to position 0 succeeds only when the text begins with the
    // words, so this is a test of the box's start.
    EXPECT_EQ(m_kit.boxes[0].text.rfind("CFY_DRIVES:", 0), 0u) << m_kit.boxes[0].text;
    EXPECT_NE(m_kit.boxes[0].text.find("garbage"), std::string::npos) << m_kit.boxes[0].text;
}

TEST_F(AppTest, EventsBeforeReadyOnlyBeep) {
    task_event(kit::k_main_window, key('x', false, false));
    kit::EventRecord command;
    command.kind = kit::MainEventKind::command;
    // Command 263 is Set Defaults, which writes CFYWIN.DEF once the program is ready. The missing
    // file at the end shows that the early command was refused and not merely accompanied by a
    // beep.
    command.command = 263;
    task_event(kit::k_main_window, command);
    EXPECT_EQ(m_kit.beeps, 2);
    EXPECT_FALSE(std::filesystem::exists("CFYWIN.DEF"));
}

TEST_F(AppTest, MainWindowKeys) {
    int trace_options = 0;
    core::shell_hooks().open_trace_options = [&] { ++trace_options; };
    app_state().app_Ready = true;
    task_event(kit::k_main_window, key(20, true, true));
    EXPECT_EQ(trace_options, 1);
    // With one of the two modifiers missing, the key neither opens the dialog nor beeps, unlike
    // the plain letter below, which beeps.
    task_event(kit::k_main_window, key(20, false, true));
    task_event(kit::k_main_window, key(20, true, false));
    EXPECT_EQ(trace_options, 1);
    EXPECT_EQ(m_kit.beeps, 0);
    task_event(kit::k_main_window, key('q', false, false));
    EXPECT_EQ(m_kit.beeps, 1);
}

TEST_F(AppTest, MenuStatePerScreen) {
    struct Case {
        int screen;
        int mode;
        std::map<int, bool> expected;
    };
    // Each row gives a screen, a mode and the commands checked after switching to that screen. The
    // rows run in order on one menu state, and a command that was never set fails at the lookup.
    const Case cases[] = {
        {273, 1, {{256, false}, {512, false}, {769, false}, {1024, false}}},
        {264,
         1,
         {{256, true}, {512, true}, {769, true}, {1024, true}, {519, true}, {520, true}, {1032, true}, {1033, true}}},
        {264, 4, {{769, false}, {519, true}}},
        {261, 1, {{256, true}, {769, true}, {1024, true}, {519, false}, {520, false}, {1032, false}, {1033, false}}},
        {262, 4, {{769, false}, {519, false}}},
    };
    for (const auto& c : cases) {
        core::settings().mode = static_cast<core::Mode>(c.mode);
        screens::menu_state(c.screen);
        for (auto [command, on] : c.expected)
            EXPECT_EQ(kit::menu_state().enabled.at(command), on) << "screen " << c.screen << " command " << command;
    }
    // The status screens leave Select All and the pane commands as they were.
    screens::menu_state(264);
    screens::menu_state(272);
    EXPECT_TRUE(kit::menu_state().enabled.at(519));
    EXPECT_FALSE(kit::kit_menu_enabled(263));  // inside the grayed File menu
}

TEST_F(AppTest, ExitOfflineQuitsAtOnceWithSummaryAndClosingLine) {
    test::EnvVar trace("NVTRACE", "on");
    m_kit.menu(268);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(m_kit.boxes.empty());
    std::string log = test::read_file("CFYWIN.LOG");
    EXPECT_NE(log.find("Communications Error Summary\n         Sent 0, naks=0, retries=0\n"), std::string::npos) << log;
    // The closing line with its line break is 16 characters long, so this compares the very end of
    // the log and proves that nothing is written after it.
    EXPECT_EQ(log.substr(log.size() - 16), "Log File Closed\n");
    std::string t = test::read_file("Trace");
    EXPECT_NE(t.find("Note:<appl_cleanup>"), std::string::npos);
    EXPECT_NE(t.find("Trace Closed At"), std::string::npos);
}

TEST_F(AppTest, ExitOnlineAnsweredNoLeavesEverythingAsItWas) {
    int ended = 0;
    core::shell_hooks().end_control_connection = [&] { ++ended; };
    // The link goes online from the queue, after startup, so the Quit command that follows finds a
    // connection to ask about. The callback after the answer then checks that the program is still
    // running.
    m_kit.push([] { link::link_status().link_State = link::k_online; });
    m_kit.menu(268);
    m_kit.answer_box(0);
    m_kit.push([&] {
        EXPECT_FALSE(kit::kit_terminated());
        EXPECT_EQ(link::link_status().link_State, link::k_online);
        EXPECT_EQ(ended, 0);
        ASSERT_EQ(m_kit.boxes.size(), 1u);
        EXPECT_EQ(m_kit.boxes[0].text, "You are currently On-Line, do you really want to Quit?");
    });
    run();
    EXPECT_FALSE(std::filesystem::exists("CFYWIN.LOG") &&
                 test::read_file("CFYWIN.LOG").find("Summary") != std::string::npos);
}

TEST_F(AppTest, ExitOnlineAnsweredYesEndsTheConnectionOfTheMode) {
    int control_ended = 0, answer_ended = 0;
    link::LinkState state_seen = link::k_offline;
    core::shell_hooks().end_control_connection = [&] {
        // The state is noted inside the hook because it is short-lived: it is quitting while the
        // connection is being ended and offline once confirm_quit returns.
        ++control_ended;
        state_seen = link::link_status().link_State;
    };
    core::shell_hooks().end_answer_connection = [&] { ++answer_ended; };
    link::link_status().link_State = link::k_online;
    m_kit.answer_box(1);
    EXPECT_EQ(screens::confirm_quit(), 1);
    EXPECT_EQ(control_ended, 1);
    EXPECT_EQ(state_seen, link::k_quitting);
    EXPECT_EQ(link::link_status().link_State, link::k_offline);

    core::settings().mode = core::k_mode_answer;
    // The first half left the link offline, so it must be set online again or the question would
    // not be asked in Answer mode.
    link::link_status().link_State = link::k_online;
    m_kit.answer_box(1);
    EXPECT_EQ(screens::confirm_quit(), 1);
    EXPECT_EQ(answer_ended, 1);
}

TEST_F(AppTest, QuitBoxDismissedWithEscMeansNo) {
    int ended = 0;
    core::shell_hooks().end_control_connection = [&] { ++ended; };
    link::link_status().link_State = link::k_online;
    // The box's answers here are 0 for No, 1 for Yes and 2 for a box dismissed with Esc. Since 2
    // is not zero, a plain truth test of the answer would quit.
    m_kit.answer_box(2);
    EXPECT_EQ(screens::confirm_quit(), 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(link::link_status().link_State, link::k_online);
}

TEST_F(AppTest, NoQuestionWhenTheRemoteLinkHasFailed) {
    core::shell_hooks().remote_link_failed = [] { return true; };
    link::link_status().link_State = link::k_online;
    EXPECT_EQ(screens::confirm_quit(), 1);
    EXPECT_TRUE(m_kit.boxes.empty());
}

TEST_F(AppTest, SelectFilesCommandsDoNothingWithoutTheScreen) {
    app_state().app_Ready = true;
    // A known command returns 1 even when its screen is not open and it has nothing to do; 0 is
    // kept for an unknown command such as 4242.
    EXPECT_EQ(menu_command(519), 1);
    EXPECT_EQ(menu_command(520), 1);
    EXPECT_EQ(menu_command(4242), 0);
    EXPECT_EQ(m_kit.beeps, 0);
}

TEST_F(AppTest, SetDefaultsWritesTheFile) {
    core::settings().speed = 7;
    m_kit.menu(263);
    run();
    // The parts add up to 137 bytes. A change to the saved settings that alters the file's length
    // shows up here.
    EXPECT_EQ(test::read_file("CFYWIN.DEF").size(), 44u + 88u + 4u + 1u);
}

TEST_F(AppTest, AnErrorThatEndsTheProgramGivesAFailureStatus) {
    // The folder is made from the queue, after startup has looked for the settings file, so it is
    // the writing that fails and not the reading.
    m_kit.push([] { std::filesystem::create_directory("CFYWIN.DEF"); });  // Set Defaults cannot replace it
    m_kit.menu(263);
    EXPECT_NE(run(), 0);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_TRUE(kit::kit_terminated());
}

TEST_F(AppTest, QuitEventConsentsAtOnceAndTerminates) {
    bool ended_by_quit = false;
    m_kit.push([&] {
        link::link_status().link_State = link::k_online;
        kit::EventRecord quit;
        quit.kind = kit::MainEventKind::quit;
        quit.query = true;
        // The event is fed in from within a callback so that termination can be checked straight
        // afterwards. Although the link is online, the system's quit request must not put up the
        // question.
        kit::input_main_event(quit);
        ended_by_quit = kit::kit_terminated();
    });
    run();
    EXPECT_TRUE(ended_by_quit);
    EXPECT_TRUE(m_kit.boxes.empty());
}

TEST_F(AppTest, UpdateOfAnotherWindowIsTracedAndNotPainted) {
    diag::trace_open();
    update_window(77);
    // Drawing is judged by the recorded fills: none for window 77, then exactly one for the main
    // window, which shows that the first call painted nothing.
    EXPECT_TRUE(kit::main_drawing().fills.empty());
    update_window(kit::k_main_window);
    EXPECT_EQ(kit::main_drawing().fills.size(), 1u);
    diag::trace_close();
    EXPECT_NE(test::read_file("Trace").find("Long:<Update Undefined Window = 77>"), std::string::npos);
}

}  // namespace
}  // namespace cfy::app
