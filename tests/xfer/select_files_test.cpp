/*
 * Checks the two-pane file selection screen, starting with the helpers that read a row's kind and
 * shorten a path, and going on to whole sessions. The fixture puts files on both sides before
 * connect(), because the panes are filled there; afterwards a test clicks rows and presses
 * controls, then reads back rows, texts, message boxes and the calls recorded by the scripted
 * remote. Boxes and further dialogs are answered by replies queued before the step that brings
 * them up. Direction decides which pane is the source, where files are chosen; it is the left one
 * unless a test changes it.
 */
#include "xfer/select_files.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "core/resource_ids.h"
#include "core/shell_hooks.h"
#include "tests/xfer/session_fixture.h"
#include "xfer/connection.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {
namespace {

using test::centred;

TEST(SelectFilesRows, KindAndNameOfARow) {
    struct Case {
        const char* row;
        RowKind kind;
        const char* name;
    };
    // A null name means that row_name is not tried for that row. The fixed entries are told apart
    // from folders, so "[..]" is the parent and not a folder called "..". Names lose exactly the
    // frame around them: "[ " and " ]" for a folder, one blank before a file. "[  Two Blanks  ]"
    // therefore keeps one blank on each side, and "[ a]b ]" is not cut at its first bracket.
    const Case cases[] = {
        {"/  Root Directory", RowKind::Root, nullptr},
        {"\\ Root", RowKind::Root, nullptr},
        {".. Parent Directory", RowKind::Parent, nullptr},
        {"[..]", RowKind::Parent, nullptr},
        {"[\\]", RowKind::Root, nullptr},
        {"[/]", RowKind::Root, nullptr},
        {"<Named>x", RowKind::Named, nullptr},
        {"[ LETTERS ]", RowKind::Folder, "LETTERS"},
        {"[  Two Blanks  ]", RowKind::Folder, " Two Blanks "},
        {"[ a]b ]", RowKind::Folder, "a]b"},
        {" REPORT.DOC", RowKind::File, "REPORT.DOC"},
        {"  Leading blank", RowKind::File, " Leading blank"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_row(c.row), c.kind) << c.row;
        if (c.name) {
            EXPECT_EQ(row_name(c.row), c.name) << c.row;
        }
    }
}

// A request whose path is the volume and then the given folders.
class PathRequest {
public:
    // The path takes over each entry; append hands back a plain pointer to it, and the last one
    // becomes pathTail, the current folder. With no folders given, pathTail is the volume itself.
    // The volume gets id 0 and the folders 1, 2 and so on.
    PathRequest(const std::string& volume, const std::vector<std::string>& folders) {
        fs::FileEntry* last = nullptr;
        int id = 0;
        auto add = [&](const std::string& name, std::int16_t kind) {
            auto e = fs::new_entry();
            e->kind = kind;
            e->id = id++;
            e->name = name;
            last = m_request.path.append(std::move(e));
        };
        add(volume, fs::KIND_VOLUME);
        for (const auto& f : folders) add(f, fs::KIND_FOLDER);
        m_request.pathTail = last;
    }
    const fs::FsRequest& request() const { return m_request; }

private:
    fs::FsRequest m_request;
};

class PathLineTest : public test::ProgramTest {};

TEST_F(PathLineTest, JoinsTheNamesAndShortensLongPaths) {
    struct Case {
        std::string volume;
        std::vector<std::string> folders;
        bool remote;
        std::string shown;
    };
    // A remote volume has a colon added, while "C:" already carries its own.
    // "C:\LETTERS\ARCHIVE\1991\SPRING" is 2 + 8 + 8 + 5 + 7 = 30 characters and stays whole; with
    // one more the middle folders go. "Macintosh HD:\...\Final Drafts" comes to 13 + 5 + 12 = 30,
    // so the shortened form just fits.
    const Case cases[] = {
        {"C:", {}, false, "C:"},
        {"C:", {"LETTERS", "1991"}, false, "C:\\LETTERS\\1991"},
        {"HD", {}, true, "HD:"},
        {"HD", {"Docs"}, true, "HD:\\Docs"},
        // 30 characters fit; 31 are shown as the volume and the current folder
        // around "\...\".
        {"C:", {"LETTERS", "ARCHIVE", "1991", "SPRING"}, false, "C:\\LETTERS\\ARCHIVE\\1991\\SPRING"},
        {"C:", {"LETTERS", "ARCHIVE", "1991", "SPRING1"}, false, "C:\\...\\SPRING1"},
        {"Macintosh HD", {"Projects", "Crossing", "Final Drafts"}, true, "Macintosh HD:\\...\\Final Drafts"},
        // Still too long around "\...\": cut at 30 characters.
        {"Macintosh HD", {"Projects", "A Folder With A Long Name"}, true, "Macintosh HD:\\...\\A Folder Wit"},
    };
    for (const Case& c : cases) {
        PathRequest r(c.volume, c.folders);
        EXPECT_EQ(path_line(r.request(), c.remote), centred(c.shown, 30)) << c.shown;
    }
}

TEST_F(PathLineTest, StopsCollectingNamesBeyondFiftyCharacters) {
    // The current folder is past the first fifty characters, yet it is named.
    PathRequest r("C:", {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "LAST"});
    // The volume and five folders take 2 + 5 * 9 = 47 characters and the sixth folder brings 56,
    // so LAST cannot be among the first fifty characters.
    EXPECT_EQ(path_line(r.request(), false), centred("C:\\...\\LAST", 30));
}

class SelectFilesTest : public test::SessionTest {
protected:
    // The files are picked to meet the default formats: NOTES.TXT is hidden by Word (PC) on the
    // left, and Notes and Tool by MacWrite on the right. They are added before connect(), which
    // fills the panes.
    SelectFilesTest() {
        pc_file("REPORT.DOC", 100);
        pc_file("NOTES.TXT");
        pc_file("STYLE.STY");
        pc_folder("LETTERS");
        m_docs = m_remote.add_folder(test::FakeRemote::k_first_root, "Docs");
        m_remote.add_file(m_docs, "Plan", 2048);
        m_sub = m_remote.add_folder(m_docs, "Sub");
        m_remote.add_file(test::FakeRemote::k_first_root, "Memo", 1000);
        m_remote.add_file(test::FakeRemote::k_first_root, "Tool", 5000, "APPL", "abcd");
        m_remote.add_file(test::FakeRemote::k_first_root, "Notes", 500, "TEXT", "ttxt");
    }

    // Counts the folder requests that reach the remote, which serves the right pane; the left pane
    // is served locally. The first listing at connect is not among them, so a fresh session counts
    // 0.
    int opens() const { return m_remote.count(fs::FS_OPEN_FOLDER); }

    std::int32_t m_docs = 0;
    std::int32_t m_sub = 0;
};

TEST_F(SelectFilesTest, OpensWithBothPanesFilteredByTheirFormats) {
    ASSERT_TRUE(connect());
    EXPECT_EQ(rows(k_left), (std::vector<std::string>{"/  Root Directory", ".. Parent Directory", "[ LETTERS ]",
                                                      " REPORT.DOC", " STYLE.STY"}));
    // MacWrite shows only its own documents; applications are never listed.
    EXPECT_EQ(rows(k_right), (std::vector<std::string>{"/  Remote Root Directory", ".. Remote Parent Directory",
                                                       "[ Docs ]", " Memo"}));
    EXPECT_EQ(text(21), centred("IBM PC Files", 30));
    EXPECT_EQ(text(22), centred("Macintosh Files", 30));
    EXPECT_EQ(text(11), centred("Word (PC)", 30));
    EXPECT_EQ(text(12), centred("MacWrite", 30));
    EXPECT_EQ(text(17), centred("C:", 30));
    EXPECT_EQ(text(18), centred("HD:", 30));
    EXPECT_EQ(select_files_title(), " Select Files:  PC ===>> Mac ");
    EXPECT_EQ(kit::kit_get_title(select_files_window()), " Select Files:  PC ===>> Mac ");
    EXPECT_EQ(text(19), centred("", 27));
    EXPECT_EQ(text(20), centred("4096 K Available", 27));
    EXPECT_TRUE(kit::kit_menu_enabled(519));
    EXPECT_TRUE(kit::kit_menu_enabled(1033));
}

TEST_F(SelectFilesTest, MissingFormatsSendTheUserToSetTranslatorsFirst) {
    core::settings().rightFormat = 0;
    bool shown = false;
    // Queued before connect(), which opens Set Translators while it runs; button 2 cancels it. The
    // session opens all the same, with the right side left without a format.
    m_kit.push([&] {
        shown = kit::top_dialog(core::k_set_translators_dialog) != 0;
        kit::input_control(kit::top_dialog(core::k_set_translators_dialog), 2, kit::ControlAction::clicked);
    });
    ASSERT_TRUE(connect());
    EXPECT_TRUE(shown);
    EXPECT_EQ(text(12), "");  // a side without a format keeps its text
    EXPECT_EQ(text(11), centred("Word (PC)", 30));
}

TEST_F(SelectFilesTest, ShowAllFilesListsEveryFileOfThatSide) {
    core::settings().showAllFilesRight = 1;
    ASSERT_TRUE(connect());
    EXPECT_TRUE(listed(k_right, " Tool"));
    EXPECT_TRUE(listed(k_right, " Notes"));
    EXPECT_FALSE(listed(k_left, " NOTES.TXT"));
}

TEST_F(SelectFilesTest, TargetSideRefusesFilesButOpensFoldersUnderFastOpen) {
    core::settings().fastOpen = core::FastOpen::fast;
    ASSERT_TRUE(connect());
    const int beeps = m_kit.beeps;
    // The left pane is the source, so a file on the right is refused with a beep. Folders there
    // still open, since they set where the new files go, and under fast open one click is enough.
    click(k_right, " Memo");
    EXPECT_TRUE(selected(k_right).empty());
    EXPECT_EQ(m_kit.beeps, beeps + 1);

    click(k_right, "[ Docs ]");
    EXPECT_EQ(m_remote.calls.back(), (std::pair<int, std::int32_t>{fs::FS_OPEN_FOLDER, m_docs}));
    EXPECT_EQ(text(18), centred("HD:\\Docs", 30));
    EXPECT_TRUE(listed(k_right, " Plan"));
    EXPECT_TRUE(selected(k_right).empty());
}

TEST_F(SelectFilesTest, ChoosingAFolderDropsSelectedFilesAndAnEarlierFolder) {
    pc_folder("ARCHIVE");
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    click(k_left, " STYLE.STY");
    EXPECT_EQ(selected(k_left), (std::vector<std::string>{" REPORT.DOC", " STYLE.STY"}));
    // A pane holds either a set of files or a single folder. Choosing a folder clears both files,
    // and a second folder replaces the first instead of joining it.
    click(k_left, "[ LETTERS ]");
    EXPECT_EQ(selected(k_left), std::vector<std::string>{"[ LETTERS ]"});
    click(k_left, "[ ARCHIVE ]");
    EXPECT_EQ(selected(k_left), std::vector<std::string>{"[ ARCHIVE ]"});
    // A file chosen after a folder replaces it.
    click(k_left, " REPORT.DOC");
    EXPECT_EQ(selected(k_left), std::vector<std::string>{" REPORT.DOC"});
}

TEST_F(SelectFilesTest, NormalOpenWaitsForADoubleClickOrTheOpenButton) {
    pc_file("LETTERS/BOB.DOC");
    ASSERT_TRUE(connect());
    click(k_left, "[ LETTERS ]");
    EXPECT_EQ(text(17), centred("C:", 30));
    // Button 9 acts on the folder selected on the left, as 13 does on the right. The single click
    // before it has to leave the path at "C:".
    press(9);
    EXPECT_EQ(text(17), centred("C:\\LETTERS", 30));
    EXPECT_TRUE(listed(k_left, " BOB.DOC"));

    click(k_right, "[ Docs ]", true);
    EXPECT_EQ(text(18), centred("HD:\\Docs", 30));
}

TEST_F(SelectFilesTest, ParentAtTheRootOnlyClearsTheSelection) {
    ASSERT_TRUE(connect());
    click(k_right, ".. Remote Parent Directory");
    EXPECT_EQ(selected(k_right).size(), 1u);
    press(13);
    EXPECT_EQ(opens(), 0);
    EXPECT_TRUE(selected(k_right).empty());
    EXPECT_EQ(text(18), centred("HD:", 30));
}

TEST_F(SelectFilesTest, ParentAndRootEntriesWalkBackUp) {
    ASSERT_TRUE(connect());
    click(k_right, "[ Docs ]", true);
    click(k_right, "[ Sub ]", true);
    EXPECT_EQ(text(18), centred("HD:\\Docs\\Sub", 30));
    click(k_right, ".. Remote Parent Directory", true);
    EXPECT_EQ(text(18), centred("HD:\\Docs", 30));
    EXPECT_EQ(m_remote.calls.back().second, m_docs);
    click(k_right, "[ Sub ]", true);
    click(k_right, "/  Remote Root Directory", true);
    EXPECT_EQ(text(18), centred("HD:", 30));
    EXPECT_EQ(m_remote.calls.back().second, test::FakeRemote::k_first_root);
    EXPECT_TRUE(listed(k_right, " Memo"));
}

TEST_F(SelectFilesTest, StatusLinesCountTheSelectedFilesAndTheTargetsSpace) {
    pc_file("A.DOC", 100);
    pc_file("B.DOC", 200);
    pc_file("C.DOC", 300);
    ASSERT_TRUE(connect());
    click(k_left, " A.DOC");
    click(k_left, " B.DOC");
    click(k_left, " C.DOC");
    // The sizes are added first and then rounded to the nearest K: 100 + 200 + 300 = 600, plus 512
    // is 1112, and 1112 / 1024 gives 1. Rounding each file separately would give 0.
    EXPECT_EQ(text(19), centred("Selected 3 Files, 1 K", 27));
    EXPECT_EQ(text(20), centred("4096 K Available", 27));
    click(k_left, " REPORT.DOC");  // 700 bytes with the half K: still 1 K
    EXPECT_EQ(text(19), centred("Selected 4 Files, 1 K", 27));
    event(k_event_deselect_all);
    EXPECT_EQ(text(19), centred("", 27));
}

TEST_F(SelectFilesTest, FromTheMacintoshTheRightPaneIsTheSource) {
    core::settings().direction = core::Direction::right_to_left;
    ASSERT_TRUE(connect());
    click(k_right, " Memo");
    EXPECT_EQ(selected(k_right), std::vector<std::string>{" Memo"});
    EXPECT_EQ(text(20), centred("Selected 1 Files, 1 K", 27));
    // The two status lines have changed roles: control 19 now belongs to the target. Drive C lies
    // on a real disk, so the expected figure is worked out from the size held in the volume's path
    // entry and not written as a constant.
    const long free_k = left_request().path.first()->size / 1024;
    EXPECT_EQ(text(19), centred(std::to_string(free_k) + " K Available", 27));
    // Files are chosen on the source side only.
    click(k_left, " REPORT.DOC");
    EXPECT_TRUE(selected(k_left).empty());
    EXPECT_EQ(select_files_title(), " Select Files:  PC <<=== Mac ");
}

TEST_F(SelectFilesTest, SelectAllAndDeselectAllFromTheMenu) {
    ASSERT_TRUE(connect());
    click(k_left, "[ LETTERS ]");
    app::menu_command(519);
    // Select All takes the files of the source pane and drops the folder chosen before. The files
    // of 100 and 10 bytes make 110, and 110 + 512 is below 1024, hence 0 K in the status line.
    EXPECT_EQ(selected(k_left), (std::vector<std::string>{" REPORT.DOC", " STYLE.STY"}));
    EXPECT_TRUE(selected(k_right).empty());
    EXPECT_EQ(text(19), centred("Selected 2 Files, 0 K", 27));
    app::menu_command(520);
    EXPECT_TRUE(selected(k_left).empty());
}

TEST_F(SelectFilesTest, DriveButtonsMoveToTheNextVolume) {
    const auto d = m_dir / "d";
    std::filesystem::create_directories(d);
    std::ofstream(d / "OTHER.DOC") << "x";
    // Drive 3 is C and drive 4 is D. Button 14 steps through them in turn and wraps around: the
    // first press gives D, the second C again.
    platform::dos_set_drives(
        {{3, m_pc.string(), platform::DriveKind::fixed}, {4, d.string(), platform::DriveKind::fixed}});
    m_remote.add_volume("Backup", 2048);
    ASSERT_TRUE(connect());
    press(14);
    EXPECT_EQ(text(17), centred("D:", 30));
    EXPECT_TRUE(listed(k_left, " OTHER.DOC"));
    press(15);
    EXPECT_EQ(text(18), centred("Backup:", 30));
    EXPECT_EQ(text(20), centred("2 K Available", 27));
    press(14);
    EXPECT_EQ(text(17), centred("C:", 30));
}

TEST_F(SelectFilesTest, ConvertWithOnlyFoldersSelectedAsksForAFile) {
    ASSERT_TRUE(connect());
    click(k_left, "[ LETTERS ]");
    const int beeps = m_kit.beeps;
    press(1);
    EXPECT_EQ(m_kit.beeps, beeps + 1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"You did not specify a file to transfer"});
    EXPECT_EQ(kit::kit_find_dialog(273), 0);
    EXPECT_TRUE(m_remote.transfers.empty());
}

TEST_F(SelectFilesTest, UnfinishedTranslatorSettingsAskBeforeARun) {
    ASSERT_TRUE(connect());
    transfer_flags().translatorsIncomplete = 1;
    click(k_left, " REPORT.DOC");
    m_kit.answer_box(0);  // Cancel
    press(1);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text,
              "You have not completed updating your Translator settings on the Set Translators Screen");
    EXPECT_TRUE(m_remote.transfers.empty());

    m_kit.answer_box(1);  // Continue
    press(1);
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    EXPECT_EQ(m_remote.transfers[0].src_name, "REPORT.DOC");
}

TEST_F(SelectFilesTest, NoRunStartsWithoutAFormatOnBothSides) {
    core::settings().rightFormat = 0;
    int translator_screens = 0;
    // Each time Set Translators opens: count it, and cancel it or choose MacWrite.
    auto on_set_translators = [&](bool choose) {
        // Each call queues one visit to the screen. The choose flag is captured by value because
        // the callback runs after this function has returned; the counter is a local of the test
        // and outlives the callback.
        m_kit.push([&, choose] {
            const kit::WindowId w = kit::top_dialog(core::k_set_translators_dialog);
            ASSERT_NE(w, 0);
            ++translator_screens;
            if (choose) {
                for (int i = 0; i < kit::kit_list_count(w, 7); ++i)
                    if (kit::kit_list_text(w, 7, i) == "MacWrite") kit::input_list_click(w, 7, i, false);
                kit::input_control(w, 1, kit::ControlAction::clicked);
            } else {
                kit::input_control(w, 2, kit::ControlAction::clicked);
            }
        });
    };
    on_set_translators(false);  // the screen that opens at connect
    ASSERT_TRUE(connect());
    ASSERT_EQ(translator_screens, 1);
    click(k_left, " REPORT.DOC");
    const std::string incomplete =
        "You have not completed updating your Translator settings on the Set Translators Screen";

    m_kit.answer_box(0);  // Cancel
    press(1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{incomplete});
    EXPECT_EQ(translator_screens, 1);

    m_kit.answer_box(1);  // Continue: a format is still missing, so Set Translators again
    on_set_translators(false);
    press(1);
    EXPECT_EQ(translator_screens, 2);
    EXPECT_EQ(kit::kit_find_dialog(273), 0);
    EXPECT_TRUE(m_remote.transfers.empty());

    m_kit.answer_box(1);
    on_set_translators(true);
    press(1);
    EXPECT_EQ(translator_screens, 3);
    EXPECT_TRUE(m_remote.transfers.empty());  // the panes show what the new choice lets through first
    EXPECT_EQ(selected(k_left), std::vector<std::string>{" REPORT.DOC"});

    // With both formats present the press starts a run without another question. The three boxes
    // counted below come from the one Cancel and the two Continue answers before.
    press(1);
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    EXPECT_EQ(m_remote.transfers[0].srcFormat, 29);
    EXPECT_EQ(m_remote.transfers[0].dstFormat, 27);
    EXPECT_EQ(box_texts().size(), 3u);
}

TEST_F(SelectFilesTest, DisplayChangeRebuildsOnlyThePaneItConcerns) {
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    core::settings().showAllFilesRight = 1;
    event(k_event_display_changed);
    EXPECT_TRUE(listed(k_right, " Notes"));
    // The kept selection shows that the left pane was not rebuilt; the change of direction below
    // does lose it.
    EXPECT_EQ(selected(k_left), std::vector<std::string>{" REPORT.DOC"});

    core::settings().direction = core::Direction::right_to_left;
    event(k_event_display_changed);
    EXPECT_TRUE(selected(k_left).empty());
    EXPECT_EQ(select_files_title(), " Select Files:  PC <<=== Mac ");
}

TEST_F(SelectFilesTest, TranslatorsChosenThroughTheMenuAreTakenBeforeARun) {
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    // The menu's Set Translators changed the direction behind the screen's back.
    core::settings().direction = core::Direction::right_to_left;
    // No change event is sent, so Convert itself has to notice that the direction differs from the
    // one on the screen. Taking it over makes the right pane the source, where nothing is
    // selected, and the press ends with the message instead of a transfer of REPORT.DOC.
    press(1);
    EXPECT_TRUE(m_remote.transfers.empty());
    EXPECT_EQ(select_files_title(), " Select Files:  PC <<=== Mac ");
    EXPECT_EQ(box_texts(), std::vector<std::string>{"You did not specify a file to transfer"});
}

TEST_F(SelectFilesTest, DoneAfterARunShowsTheNewFilesOfTheTarget) {
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    press(1);
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    // The run itself does not refresh the right pane. Done, button 1, asks for the folder once
    // more, and that one request brings in the new file.
    EXPECT_FALSE(listed(k_right, " REPORT.DOC (MacWt)"));
    const int before = opens();
    kit::input_control(kit::top_dialog(273), 1, kit::ControlAction::clicked);
    EXPECT_EQ(kit::kit_find_dialog(273), 0);
    EXPECT_EQ(opens(), before + 1);
    EXPECT_TRUE(listed(k_right, " REPORT.DOC (MacWt)"));
}

TEST_F(SelectFilesTest, DoneWithoutShowNewFilesOnlyCloses) {
    core::settings().showNewFilesRight = 0;
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    press(1);
    kit::input_control(kit::top_dialog(273), 1, kit::ControlAction::clicked);
    EXPECT_EQ(kit::kit_find_dialog(273), 0);
    EXPECT_EQ(opens(), 0);
}

TEST_F(SelectFilesTest, TheScreenIsDisabledAndTheMenusGrayedDuringARun) {
    pc_file("SECOND.DOC");
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    click(k_left, " SECOND.DOC");
    // The scripted outcome of the first transfer brings up dialog 284, which gives the callback a
    // moment in the middle of the run to look at the disabled screen and menus. Button 5 lets the
    // run go on, and the count of two transfers shows that it did.
    m_remote.outcomes.push_back({116, "", false});
    m_kit.hold();
    m_kit.push([this] {
        EXPECT_FALSE(kit::find_window(m_window)->enabled);
        EXPECT_FALSE(kit::kit_menu_enabled(1024));
        EXPECT_FALSE(kit::kit_menu_enabled(256));
        kit::input_control(kit::top_dialog(284), 5, kit::ControlAction::clicked);
    });
    press(1);
    EXPECT_EQ(m_remote.transfers.size(), 2u);
    EXPECT_TRUE(kit::find_window(m_window)->enabled);
    EXPECT_TRUE(kit::kit_menu_enabled(1024));
    EXPECT_TRUE(kit::kit_menu_enabled(519));
}

TEST_F(SelectFilesTest, ConvertWhileTheStatusOfARunIsStillOpenOnlyShowsIt) {
    ASSERT_TRUE(connect());
    click(k_left, " REPORT.DOC");
    press(1);
    ASSERT_NE(kit::kit_find_dialog(273), 0);
    press(1);
    EXPECT_EQ(m_remote.transfers.size(), 1u);
}

TEST_F(SelectFilesTest, AFailedFolderRequestLeavesThePaneAsTheRequestLeftIt) {
    ASSERT_TRUE(connect());
    // Set after connect(), so that the first listing succeeds and the failure strikes when Docs is
    // opened. By then the old rows are gone: the two fixed entries remain, and the path and free
    // space are blank.
    m_remote.folder_error = 114;
    click(k_right, "[ Docs ]", true);
    EXPECT_EQ(box_texts(),
              std::vector<std::string>{"Remote File System Error = 114 Internal Error - Invalid Folder Specified"});
    EXPECT_EQ(rows(k_right), (std::vector<std::string>{"/  Remote Root Directory", ".. Remote Parent Directory"}));
    EXPECT_EQ(text(18), centred("", 30));
    EXPECT_EQ(text(20), centred("", 27));
    // With nothing listed, the fixed entries open nothing.
    const int before = opens();
    click(k_right, "/  Remote Root Directory", true);
    click(k_right, ".. Remote Parent Directory", true);
    EXPECT_EQ(opens(), before);
}

TEST_F(SelectFilesTest, KeysOfTheScreen) {
    ASSERT_TRUE(connect());
    int trace_options = 0;
    core::shell_hooks().open_trace_options = [&] { ++trace_options; };
    auto key = [this](int code, bool shift, bool control) {
        kit::EventRecord r;
        r.key = code;
        r.shift = shift;
        r.control = control;
        kit::input_dialog_event(m_window, kit::k_event_char, r);
    };
    const int beeps = m_kit.beeps;
    key(20, true, true);
    EXPECT_EQ(trace_options, 1);
    // Neither key has a meaning here: code 20 opens the trace options with Shift and Control held
    // together, not with Control alone. Each of the two gives one beep.
    key('x', false, false);
    key(20, false, true);
    EXPECT_EQ(m_kit.beeps, beeps + 2);
    EXPECT_EQ(trace_options, 1);
}

}  // namespace
}  // namespace cfy::xfer
