/*
 * Runs the start, use and end of a session against a scripted remote held in memory. Each test
 * sets errors or hooks on m_remote and in link_calls(), starts something through connect(), a
 * button, a menu command or an event, then checks what that left in the recorded remote
 * operations, the message boxes, the log, the menus and the link status. Hooks that run inside a
 * request capture the state halfway through it, which can't be seen once the call has returned.
 * PcToPcTest builds on the same fixture to switch the right pane between the remote's folders and
 * the PC's.
 */
#include "xfer/connection.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "core/resource_ids.h"
#include "core/shell_hooks.h"
#include "fs/remotefs.h"
#include "link/comport.h"
#include "link/progress.h"
#include "platform/comm_syscalls.h"
#include "screens/menus.h"
#include "tests/support/link_harness.h"
#include "tests/xfer/session_fixture.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {
namespace {

using test::centred;

// The files of both sides are laid out in the constructor, before a test connects. The two
// counters tell how often the link was asked to close the modem dialog and the terminal.
class ConnectionTest : public test::SessionTest {
protected:
    ConnectionTest() {
        pc_file("REPORT.DOC");
        pc_folder("OUT");
        // The folder's id is kept because it is the arg that FS_OPEN_FOLDER takes, both for
        // sending that request and for recognising it among the recorded calls.
        m_docs = m_remote.add_folder(test::FakeRemote::k_first_root, "Docs");
        m_remote.add_file(m_docs, "Plan", 2048);
        m_remote.add_file(m_docs, "Readme", 10, "TEXT", "ttxt");
        m_remote.add_file(test::FakeRemote::k_first_root, "Memo", 1000);
        link_calls().close_modem_dialog = [this] { ++m_modem_closed; };
        link_calls().close_terminal = [this] { ++m_terminal_closed; };
    }

    bool contains(const std::string& haystack, const std::string& needle) const {
        return haystack.find(needle) != std::string::npos;
    }

    std::int32_t m_docs = 0;
    int m_modem_closed = 0;
    int m_terminal_closed = 0;
};

TEST_F(ConnectionTest, StartOpensBothSidesThenTheScreen) {
    // Disabled by hand first, so that the check after connect() shows a successful start leaves
    // the control screen disabled.
    kit::kit_enable_window(screens::control_screen_state().control_Window, false);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(screen_open());
    // One FS_OPEN is the whole exchange: the start sends no separate request for the first folder.
    EXPECT_EQ(m_remote.ops(), std::vector<int>{fs::FS_OPEN});
    EXPECT_FALSE(left_request().path.empty());
    // Once the start is over, the tail of each side's catalogue has to stand at the first entry
    // again.
    EXPECT_EQ(left_request().catalogueTail, left_request().catalogue.first());
    EXPECT_EQ(right_request().catalogueTail, right_request().catalogue.first());
    EXPECT_EQ(link::link_status().link_State, link::k_online);
    EXPECT_EQ(m_modem_closed, 1);
    EXPECT_EQ(m_terminal_closed, 1);
    EXPECT_FALSE(control_enabled());
    EXPECT_TRUE(m_kit.boxes.empty());
    const std::string log = log_text();
    EXPECT_TRUE(contains(log, "Initiating Connection"));
    EXPECT_TRUE(contains(log, "Connected to Remote computer"));
}

TEST_F(ConnectionTest, ConnectFromTheControlScreenDisablesIt) {
    int calls = 0;
    // during_open runs inside FS_OPEN, so this check sees the control screen while the start is
    // still under way. The counter proves that the hook ran at all.
    m_remote.during_open = [&] {
        ++calls;
        EXPECT_FALSE(control_enabled());
    };
    connect_control();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(select_files_window(), 0);
}

TEST_F(ConnectionTest, PleaseWaitShowsForACableOnly) {
    // The value -1 tells a hook that never ran from one that ran and found no dialog, which gives
    // 0.
    kit::WindowId during = -1;
    bool menus_grayed = false;
    m_remote.during_open = [&] {
        during = kit::kit_find_dialog(core::k_please_wait_dialog);
        menus_grayed = !kit::kit_menu_enabled(256) && !kit::kit_menu_enabled(1024);
    };
    ASSERT_TRUE(connect());
    EXPECT_EQ(during, 0);
    // The session must end before the next connect(), because a connect with the session up sends
    // no FS_OPEN and the hook would not run again.
    endConnection();

    core::settings().via = core::k_via_direct;
    ASSERT_TRUE(connect());
    EXPECT_NE(during, 0);
    EXPECT_TRUE(menus_grayed);
    EXPECT_EQ(kit::kit_find_dialog(core::k_please_wait_dialog), 0);
    // Closing it at the end of the start leaves no stop request behind.
    EXPECT_EQ(link::link_status().general_Status, link::StopRequest::none);
    // Item 519 goes with the session: enabled after a successful start, disabled after a cancelled
    // one or a disconnect.
    EXPECT_TRUE(kit::kit_menu_enabled(519));
}

TEST_F(ConnectionTest, CancelInPleaseWaitEndsTheAttemptSilently) {
    core::settings().via = core::k_via_direct;
    // The fake has no wait of its own, so the hook plays that part. It sets error 105 only if the
    // click really raised a stop request; a click without effect would let connect() succeed and
    // fail the test.
    m_remote.during_open = [&] {
        kit::input_control(kit::top_dialog(core::k_please_wait_dialog), 2, kit::ControlAction::clicked);
        // The link's wait sees the request and gives up.
        if (link::link_status().general_Status != link::StopRequest::none) m_remote.open_error = 105;
    };
    EXPECT_FALSE(connect());
    // Error 105 after a cancel brings no box, unlike the open errors in the tests below.
    EXPECT_TRUE(m_kit.boxes.empty());
    EXPECT_EQ(select_files_window(), 0);
    EXPECT_EQ(kit::kit_find_dialog(core::k_please_wait_dialog), 0);
    // The PC side was already open when the user cancelled, so an empty path shows that it was
    // closed again.
    EXPECT_TRUE(left_request().path.empty());
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
    EXPECT_TRUE(control_enabled());
    EXPECT_FALSE(kit::kit_menu_enabled(519));
    EXPECT_TRUE(kit::kit_menu_enabled(256));
    EXPECT_EQ(m_modem_closed, 1);
    EXPECT_FALSE(contains(log_text(), "Connected to Remote computer"));

    // The next attempt starts afresh.
    m_remote.during_open = nullptr;
    // Both the hook and the error stay set until they are changed, so both are put back; otherwise
    // the next attempt would be cancelled in the same way.
    m_remote.open_error = 0;
    EXPECT_TRUE(connect());
}

TEST_F(ConnectionTest, SecondConnectDuringAStartDoesNothingMore) {
    core::settings().via = core::k_via_direct;
    // Starts as true, so that false can only come from the nested call.
    bool second = true;
    // Connects again from inside FS_OPEN, while the outer start has not yet returned.
    m_remote.during_open = [&] { second = connectAndSelect(); };
    ASSERT_TRUE(connect());
    EXPECT_FALSE(second);
    // A nested start that went through would have recorded an FS_OPEN of its own.
    EXPECT_EQ(m_remote.count(fs::FS_OPEN), 1);

    core::settings().via = core::Via::modem;
    endConnection();
    ASSERT_TRUE(connect());
    EXPECT_FALSE(second);
    // The count runs on over both sessions: one open for the cable and one for the modem, and none
    // for the nested calls.
    EXPECT_EQ(m_remote.count(fs::FS_OPEN), 2);

    // With the session up, Connect only brings the screen to the front.
    m_remote.during_open = nullptr;
    // False here does not mean a failure: it also stands for a session that was already up.
    EXPECT_FALSE(connectAndSelect());
    EXPECT_EQ(m_remote.count(fs::FS_OPEN), 2);
}

TEST_F(ConnectionTest, LocalOpenFailureOpensNothingElse) {
    // With no drives at all the PC side cannot open. It is opened before the remote, so the remote
    // must not have been called.
    platform::dos_set_drives({});
    EXPECT_FALSE(connect());
    // An ASSERT rather than an EXPECT, because the next line reads the first box and would run
    // past the end of an empty list.
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "IBM PC File System Error = 109 Internal Error - Invalid Disk Drive specified");
    EXPECT_TRUE(m_remote.calls.empty());
    EXPECT_TRUE(control_enabled());
    EXPECT_TRUE(contains(log_text(), "IBM PC File System Error = 109"));
}

TEST_F(ConnectionTest, RemoteOpenFailureIsReportedAndThePcSideClosed) {
    // By now the PC side is open, so a refusal from the remote has to undo that as well as report
    // the error.
    m_remote.open_error = 113;
    EXPECT_FALSE(connect());
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Remote File System Error = 113 Logon Rejected - Check Settigs and Password");
    EXPECT_TRUE(left_request().path.empty());
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
    EXPECT_TRUE(control_enabled());
    // The terminal is closed on a failed start too, not just on a successful one.
    EXPECT_EQ(m_terminal_closed, 1);
    EXPECT_TRUE(contains(log_text(), "Remote File System Error = 113 Logon Rejected"));
}

TEST_F(ConnectionTest, APortThatDoesNotOpenSaysWhichAndWhyInTheBoxAndTheLog) {
    // Names the device behind the port; the same name has to turn up in the error text.
    test::ScopedEnv com1("CFY_COM1", "/dev/ttyUSB0");
    // Fails as the system call does, with -1 and the reason in errno. EACCES is what becomes
    // "Permission denied" and the hint about the user's access.
    platform::comm_syscalls().open = [](const char*, int) {
        errno = EACCES;
        return -1;
    };
    // Bypasses the fake remote: the request goes through remotefs_Request, so that the failing
    // open is met on the program's own path.
    link_calls().remote_request = [](fs::FsRequest& r) { return static_cast<int>(fs::remotefs_Request(r)); };
    EXPECT_FALSE(connect());
    // Reset before the checks, since a failing ASSERT leaves the test at once and would otherwise
    // carry the replaced open into later tests.
    platform::comm_syscalls_reset();
    link::comport_reset();
    const std::string text =
        "Remote File System Error = 124 That Port is Not Available: /dev/ttyUSB0: Permission denied (your user needs "
        "access to the device, usually the dialout group)";
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, text);
    // The log wraps its lines: the reason follows on the next.
    EXPECT_TRUE(contains(log_text(), "124 That Port is Not Available:\n /dev/ttyUSB0: Permission denied"))
        << log_text();
}

TEST_F(ConnectionTest, ErrorsTheModemHasShownGetNoSecondBox) {
    // The hook answers for 117 alone, so that error counts as already shown to the user and 106
    // does not.
    link_calls().modem_reported = [](int error) { return error == 117; };
    m_remote.open_error = 117;
    EXPECT_FALSE(connect());
    EXPECT_TRUE(m_kit.boxes.empty());
    m_remote.open_error = 106;
    EXPECT_FALSE(connect());
    // The list covers both attempts. It holds just the text for 106, so the attempt with 117 added
    // nothing to it.
    EXPECT_EQ(box_texts(), std::vector<std::string>{
                               "Remote File System Error = 106 Timeout - Communication Link or Remote Program Failed"});
}

TEST_F(ConnectionTest, WithoutARemoteRequestTheRemoteSideIsNotSupported) {
    // A missing hook has to be noticed before it is called; it counts as a remote error, 123, and
    // is reported like the others.
    link_calls().remote_request = nullptr;
    EXPECT_FALSE(connect());
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Remote File System Error = 123 Internal Error - Not Supported"});
}

TEST_F(ConnectionTest, DisconnectClosesTheRemoteThenThePcSide) {
    ASSERT_TRUE(connect());
    press(16);
    EXPECT_FALSE(screen_open());
    EXPECT_EQ(select_files_window(), 0);
    // The whole list is compared, so a second close or a folder request on the way out would fail
    // the test.
    EXPECT_EQ(m_remote.ops(), (std::vector<int>{fs::FS_OPEN, fs::FS_CLOSE}));
    EXPECT_TRUE(right_request().path.empty());
    EXPECT_TRUE(left_request().path.empty());
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
    EXPECT_TRUE(control_enabled());
    EXPECT_FALSE(kit::kit_menu_enabled(519));
    const std::string log = log_text();
    EXPECT_TRUE(contains(log, "Disconnected"));
    EXPECT_TRUE(contains(log, "Communications Error Summary"));
}

TEST_F(ConnectionTest, DisconnectShowsItselfAndTakesNoOtherInputMeanwhile) {
    ASSERT_TRUE(connect());
    // These start with the values that fail the test, so a close request that never comes cannot
    // pass unnoticed.
    bool screen_enabled = true;
    bool shown = false;
    bool menus_grayed = false;
    // Stays empty until the close request is seen, and an empty optional is unequal to k_quitting.
    std::optional<link::LinkState> link_state;
    // Put in place after connect(), it looks at the screen, the status line, the menus and the
    // link during FS_CLOSE, then hands the request on so that the fake still records and answers
    // it.
    link_calls().remote_request = [&](fs::FsRequest& r) {
        if (r.op == fs::FS_CLOSE) {
            const kit::Dialog* d = kit::find_window(m_window);
            screen_enabled = d != nullptr && d->enabled;
            shown = link::conndlg_is_open() && contains(link::link_status().status_line_text, "Disconnecting...");
            menus_grayed = !kit::kit_menu_enabled(256) && !kit::kit_menu_enabled(1024);
            link_state = link::link_status().link_State;
        }
        return m_remote(r);
    };
    press(16);
    EXPECT_FALSE(screen_enabled);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(menus_grayed);
    EXPECT_EQ(link_state, link::k_quitting) << "the good-bye has the tries of quitting";
    EXPECT_FALSE(link::conndlg_is_open());
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
}

// A request of the Select Files screen may let events in once its wait lasts: the screen
// and the menus take none meanwhile, and get them back after it.
TEST_F(ConnectionTest, ARemoteRequestOfTheScreenHoldsItsInputWhileItRuns) {
    ASSERT_TRUE(connect());
    bool screen_enabled = true;
    bool menus_grayed = false;
    bool may_show = false;
    // Captures the state while the request runs, then lets the fake do the work, so the folder is
    // really listed.
    link_calls().remote_request = [&](fs::FsRequest& r) {
        const kit::Dialog* d = kit::find_window(m_window);
        screen_enabled = d != nullptr && d->enabled;
        menus_grayed = !kit::kit_menu_enabled(256) && !kit::kit_menu_enabled(1024);
        may_show = link::link_status().may_show_wait;
        return m_remote(r);
    };
    // The request is filled in directly and run without a click in the pane, which tests the
    // holding of input apart from the list.
    right_request().op = fs::FS_OPEN_FOLDER;
    right_request().arg = m_docs;
    ASSERT_TRUE(runRightRequest());
    EXPECT_FALSE(screen_enabled);
    EXPECT_TRUE(menus_grayed);
    EXPECT_TRUE(may_show);
    // Looked up afresh after the request: the window must still exist and take input again.
    const kit::Dialog* d = kit::find_window(m_window);
    EXPECT_TRUE(d != nullptr && d->enabled);
    EXPECT_TRUE(kit::kit_menu_enabled(256));
    // The permission to show a wait lasts only as long as the request: true inside the hook, false
    // again here.
    EXPECT_FALSE(link::link_status().may_show_wait);
}

TEST_F(ConnectionTest, TheCloseBoxEndsTheSessionOnce) {
    ASSERT_TRUE(connect());
    // Closing the window and ending the session lead to each other, so the count below guards
    // against a second FS_CLOSE.
    kit::input_close(m_window);
    EXPECT_FALSE(screen_open());
    EXPECT_EQ(m_remote.count(fs::FS_CLOSE), 1);
}

TEST_F(ConnectionTest, QuittingWhileOnLineEndsTheSession) {
    ASSERT_TRUE(connect());
    end_control_connection();
    EXPECT_FALSE(screen_open());
    EXPECT_EQ(m_remote.count(fs::FS_CLOSE), 1);
    // Nothing left to end.
    end_control_connection();
    // Still 1: with the session gone, the second call sends nothing.
    EXPECT_EQ(m_remote.count(fs::FS_CLOSE), 1);
}

// The quit question while on-line: Yes says good-bye to the remote (its close) before the
// program ends; Esc, like No, keeps the session.
TEST_F(ConnectionTest, QuitOnLineYesSaysGoodByeEscStays) {
    // The quit question reaches the session through this hook, so it must be set before
    // confirm_quit() is called.
    core::shell_hooks().end_control_connection = end_control_connection;
    ASSERT_TRUE(connect());
    // Both ways of not answering Yes are tried in one session, so the first must leave it intact
    // for the second.
    for (const int dismissed : {0, 2}) {
        SCOPED_TRACE(dismissed);
        m_kit.answer_box(dismissed);
        EXPECT_EQ(screens::confirm_quit(), 0);
        EXPECT_TRUE(screen_open());
        EXPECT_EQ(link::link_status().link_State, link::k_online);
        EXPECT_EQ(m_remote.count(fs::FS_CLOSE), 0);
    }
    m_kit.answer_box(1);
    // The result 1 lets the program end, and by then the session has already been closed.
    EXPECT_EQ(screens::confirm_quit(), 1);
    EXPECT_FALSE(screen_open());
    EXPECT_EQ(m_remote.count(fs::FS_CLOSE), 1);
    EXPECT_EQ(link::link_status().link_State, link::k_offline);
}

// Both formats are set to one that fits the PC view, so that switching the right pane does not
// stop to ask for other translators. A test that wants the question changes rightFormat itself.
class PcToPcTest : public ConnectionTest {
protected:
    PcToPcTest() {
        core::Settings& s = core::settings();
        s.leftFormat = 41;  // Text, offered on both sides and in the PC view
        s.rightFormat = 41;
        core::shell_hooks().right_pane_local = right_pane_local;
    }
};

TEST_F(PcToPcTest, LocalFilesAndBackReturnToTheRemoteFolderFreshlyListed) {
    ASSERT_TRUE(connect());
    // Enters a folder below the root, so that coming back can be told from starting again at the
    // top.
    click(k_right, "[ Docs ]", true);
    ASSERT_EQ(text(18), centred("HD:\\Docs", 30));
    // The baseline for the calls: the local view must leave the number unchanged, and the way back
    // may add one.
    const std::size_t remote_calls = m_remote.calls.size();

    // Command 1033 puts the PC into the right pane and 1032 puts the remote back; the check marks
    // follow the pane.
    app::menu_command(1033);
    EXPECT_TRUE(transfer_flags().pcToPcMode);
    EXPECT_EQ(m_remote.calls.size(), remote_calls);
    EXPECT_EQ(rows(k_right), (std::vector<std::string>{"/  Local Root Directory", ".. Local Parent Directory",
                                                       "[ OUT ]", " REPORT.DOC"}));
    EXPECT_EQ(text(18), centred("C:", 30));
    EXPECT_EQ(text(22), centred("IBM PC Files", 30));
    EXPECT_EQ(select_files_title(), " Select Files:  PC ===>> PC ");
    EXPECT_TRUE(kit::kit_menu_checked(1033));
    EXPECT_FALSE(kit::kit_menu_checked(1032));
    // The local view walks the PC's folders.
    click(k_right, "[ OUT ]", true);
    EXPECT_EQ(text(18), centred("C:\\OUT", 30));
    EXPECT_EQ(m_remote.calls.size(), remote_calls);

    app::menu_command(1033);  // already showing the PC
    app::menu_command(1032);
    EXPECT_FALSE(transfer_flags().pcToPcMode);
    // The remote folder is asked for again by its id rather than shown from memory, with exactly
    // one call. Choosing 1033 a second time added none.
    EXPECT_EQ(m_remote.calls.back(), (std::pair<int, std::int32_t>{fs::FS_OPEN_FOLDER, m_docs}));
    EXPECT_EQ(m_remote.calls.size(), remote_calls + 1);
    EXPECT_EQ(text(18), centred("HD:\\Docs", 30));
    EXPECT_TRUE(listed(k_right, " Readme"));
    EXPECT_EQ(text(22), centred("Macintosh Files", 30));
    EXPECT_TRUE(kit::kit_menu_checked(1032));
    EXPECT_FALSE(kit::kit_menu_checked(1033));
    EXPECT_TRUE(m_kit.boxes.empty());
}

TEST_F(PcToPcTest, DisconnectInThePcViewClosesItThenTheRemote) {
    ASSERT_TRUE(connect());
    event(k_event_right_to_pc);
    press(16);
    EXPECT_FALSE(transfer_flags().pcToPcMode);
    // Although the pane showed the PC, the remote still gets its one close.
    EXPECT_EQ(m_remote.ops(), (std::vector<int>{fs::FS_OPEN, fs::FS_CLOSE}));
    EXPECT_TRUE(right_request().path.empty());
    EXPECT_TRUE(right_request().volumes.empty());
    // The check mark is back on the remote's item, so the PC view does not outlast the session.
    EXPECT_TRUE(kit::kit_menu_checked(1032));
}

TEST_F(PcToPcTest, AMacintoshFormatOnTheRightSendsTheUserToSetTranslators) {
    // Replaces the fixture's format before the switch to the PC view, which is when the format
    // matters.
    core::settings().rightFormat = 27;  // MacWrite: not a PC format
    ASSERT_TRUE(connect());
    bool shown = false;
    // Queued ahead of the event, because the dialog is opened and has to be answered inside that
    // call.
    m_kit.push([&] {
        shown = kit::top_dialog(core::k_set_translators_dialog) != 0;
        kit::input_control(kit::top_dialog(core::k_set_translators_dialog), 2, kit::ControlAction::clicked);
    });
    event(k_event_right_to_pc);
    EXPECT_TRUE(shown);
    // Leaving the dialog through control 2 does not take the switch back.
    EXPECT_TRUE(transfer_flags().pcToPcMode);
}

TEST_F(PcToPcTest, FittingFormatsOpenNoSetTranslators) {
    ASSERT_TRUE(connect());
    // The counterpart of the test above: with format 41 on both sides the same event opens no
    // dialog.
    event(k_event_right_to_pc);
    EXPECT_EQ(m_kit.starved, 0);
    EXPECT_EQ(kit::kit_find_dialog(core::k_set_translators_dialog), 0);
}

}  // namespace
}  // namespace cfy::xfer
