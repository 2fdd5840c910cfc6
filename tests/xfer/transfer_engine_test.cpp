#include "xfer/transfer_engine.h"

#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "tests/xfer/session_fixture.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/duplicate_notice.h"
#include "xfer/format_catalogue.h"
#include "xfer/mac_code.h"
#include "xfer/name_prompt.h"
#include "xfer/new_file_codes.h"
#include "xfer/overwrite_prompt.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/skip_done_prompt.h"
#include "xfer/transfer_flags.h"

namespace cfy::xfer {
namespace {

using test::centred;

TEST(TransferNaming, PcNamesFromMacintoshNames) {
    struct Case {
        const char* source;
        MacCode type;
        MacCode creator;
        FormatId src;
        FormatId dst;
        const char* expected;
    };
    // A code is four characters long, which is why "XLS " below carries a trailing blank.
    const MacCode text = mac_code("TEXT"), ttxt = mac_code("ttxt"), word = mac_code("WORD"), maca = mac_code("MACA");
    // The bracketed name goes only if it is the source format's own short name and something
    // stands before it. "Budget (Excel)" does not match, so just the blank and brackets drop out
    // and BudgetExcel is cut to BudgetEx. "Q3 (draft) #2" becomes Q3draft#2: eight characters for
    // the base and the 2 left as extension. A name made of brackets alone leaves nothing, and the
    // result is empty.
    const Case cases[] = {
        // Blanks dropped, the base stops at 8 kept characters, the rest makes the extension.
        {"Letter to Bob", text, ttxt, 41, 41, "Letterto.Bob"},
        {"Letter to Bob", word, maca, 27, 29, "Letterto.DOC"},
        {"  Memo  ", word, maca, 27, 29, "Memo.DOC"},
        // The source format's bracketed short name goes.
        {"Budget (ExcelMac)", mac_code("XLS "), mac_code("XCEL"), 16, 17, "Budget.XLS"},
        {"Budget(ExcelMac)", mac_code("XLS "), mac_code("XCEL"), 16, 17, "Budget.XLS"},
        {"Budget (Excel)", mac_code("XLS "), mac_code("XCEL"), 16, 17, "BudgetEx.XLS"},
        {"(ExcelMac)", mac_code("XLS "), mac_code("XCEL"), 16, 17, "ExcelMac.XLS"},
        // Some Macintosh programs' files keep their own extension.
        {"Layout", mac_code("ALB4"), mac_code("ALD4"), 35, 36, "Layout.PM4"},
        {"Layout", mac_code("ALB3"), mac_code("ALD3"), 35, 36, "Layout.PM3"},
        {"Layout", mac_code("PUBF"), mac_code("ALD2"), 35, 36, "Layout.PUB"},
        {"a.b.c.d", text, ttxt, 41, 41, "a.bcd"},
        {"Q3 (draft) #2", text, ttxt, 41, 41, "Q3draft#.2"},
        {"((()))", text, ttxt, 41, 41, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(propose_pc_name(c.source, c.type, c.creator, c.src, c.dst), c.expected) << c.source;
}

TEST(TransferNaming, MacintoshNamesFromPcNames) {
    struct Case {
        const char* source;
        FormatId src;
        FormatId dst;
        const char* expected;
    };
    // The suffix " (MacWt)" takes 8 of the 31 characters, so the source name is cut to 23:
    // "A-VERY-LONG-HOST-FOLDER". Between equal formats no suffix is added and all 31 are free. A
    // colon separates folders in Macintosh paths and cannot stay in a name, so it becomes a dot.
    const Case cases[] = {
        {"REPORT.DOC", 29, 27, "REPORT.DOC (MacWt)"},
        // Cut so that the result has 31 characters.
        {"A-VERY-LONG-HOST-FOLDER-NAME.DOC", 29, 27, "A-VERY-LONG-HOST-FOLDER (MacWt)"},
        {"NOTES.TXT", 41, 41, "NOTES.TXT"},
        {"A:B.TXT", 41, 41, "A.B.TXT"},
        {"AN-EVEN-LONGER-NAME-FROM-THE-HOST.TXT", 41, 41, "AN-EVEN-LONGER-NAME-FROM-THE-HO"},
    };
    for (const Case& c : cases) {
        const std::string name = propose_mac_name(c.source, c.src, c.dst);
        EXPECT_EQ(name, c.expected) << c.source;
        EXPECT_LE(name.size(), 31u);
    }
}

// For codes 205, 206 and 209 the first %s is replaced by the source format's name; a second %s and
// other percent signs stay as they are, so the text is not run through printf. Code 207 keeps its
// %s even though a format is given.
TEST(TransferNaming, TranslationErrorNamesTheSourceFormat) {
    EXPECT_EQ(translation_error_text(205, "No translator for %s files", 27), "No translator for MacWrite files");
    EXPECT_EQ(translation_error_text(209, "%s and %s", 29), "Word (PC) and %s");
    EXPECT_EQ(translation_error_text(206, "%d%% done: %s", 41), "%d%% done: Text");
    EXPECT_EQ(translation_error_text(207, "Bad %s", 27), "Bad %s");
    EXPECT_EQ(translation_error_text(105, "Cancelled at your request", 27), "Cancelled at your request");
}

class EngineTest : public test::SessionTest {
protected:
    EngineTest() {
        core::Settings& s = core::settings();
        s.defaultNames = 1;
        // With this on, the engine numbers clashing names by itself. Tests of the notice and the
        // overwrite question turn it off.
        s.resolveConflicts = 1;
        s.overwriteFiles = 0;
        s.showNewFilesLeft = 0;
        s.showNewFilesRight = 0;
    }

    // From the Macintosh to the PC: MacWrite into Word (PC).
    void from_mac() { core::settings().direction = core::Direction::right_to_left; }

    void convert(std::initializer_list<const char*> picks) {
        const int list = core::settings().direction == core::Direction::left_to_right ? k_left : k_right;
        for (const char* name : picks) click(list, std::string(" ") + name);
        press(1);
    }

    // Destination names in the order the remote was asked for them. A transfer that failed is
    // included, one that never reached the remote is not.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : m_remote.transfers) out.push_back(t.dst.name);
        return out;
    }

    // Gives 0 when the status window is closed, which tests use to see that a run was called off.
    kit::WindowId status() const { return kit::kit_find_dialog(core::k_conversion_status_dialog); }
    std::string status_text(int control) const { return kit::kit_get_control_text(status(), control); }
    std::string line(int n) const { return status_text(8 + n); }

    void answer(int dialog, int control) {
        // The step captures by value because it plays after this function has returned. The dialog
        // is looked up inside the step, as it does not exist yet when the step is queued.
        m_kit.push([=] { kit::input_control(kit::top_dialog(dialog), control, kit::ControlAction::clicked); });
    }
    // This only fills in the name; an answer() for the same prompt must follow to accept it.
    void type_name(const std::string& name) {
        m_kit.push([=] { kit::input_edit_text(kit::top_dialog(core::k_name_prompt_dialog), 6, name); });
    }
};

TEST_F(EngineTest, FromTheMacintoshAnExistingNameGetsANumber) {
    from_mac();
    pc_file("REPORT.DOC");
    m_remote.add_file(test::FakeRemote::k_first_root, "REPORT", 300);
    ASSERT_TRUE(connect());
    convert({"REPORT"});
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    const test::TransferCall& t = m_remote.transfers[0];
    EXPECT_EQ(t.op, fs::FS_GET_FILE);
    EXPECT_EQ(t.srcFormat, 27);
    EXPECT_EQ(t.dstFormat, 29);
    // The kind comes from the PC side's format, 29, whichever way the file travels.
    EXPECT_EQ(t.pcKind, static_cast<std::int16_t>(formatPcKind(29)));
    EXPECT_EQ(t.src_name, "REPORT");
    // REPORT.DOC is already on the PC, so the number goes at the end of the base.
    EXPECT_EQ(t.dst.name, "REPORT1.DOC");
    EXPECT_EQ(t.dst.kind, fs::KIND_FILE);
    EXPECT_EQ(t.dst.volume, 3);
    // Id 0 is the top folder of the drive; a folder inside it has an id of its own, as later tests
    // show with 1.
    EXPECT_EQ(t.dst.id, 0);
    EXPECT_EQ(t.dst.size, 300);
    // A file bound for the PC carries no Macintosh type or creator, so both codes must be left
    // blank.
    EXPECT_EQ(t.dst.type, fs::FourCC{});
    EXPECT_EQ(t.dst.creator, fs::FourCC{});
    EXPECT_EQ(t.localFs, &left_request());
    // The file system took the new entry into the PC's catalogue.
    EXPECT_NE(fs::findByName(left_request().catalogue, "REPORT1.DOC"), nullptr);
    EXPECT_EQ(line(2), centred("Completed", 53));
    EXPECT_EQ(status_text(1), " Done ");
    // The file count is shown only when a run has more than one file.
    EXPECT_EQ(status_text(13), "");
}

// One digit leaves seven characters of the base, and TESTFIL1 to TESTFIL9 are taken, so the base
// shrinks to six for TESTFI10. The second source loses its "(MacWt)" and starts from TESTFILE too;
// with 10 just used, it gets 11.
TEST_F(EngineTest, EightCharacterBasesMakeRoomForTheNumber) {
    from_mac();
    pc_file("TESTFILE.DOC");
    for (int n = 1; n <= 9; ++n) pc_file("TESTFIL" + std::to_string(n) + ".DOC");
    m_remote.add_file(test::FakeRemote::k_first_root, "TESTFILE", 300);
    m_remote.add_file(test::FakeRemote::k_first_root, "TESTFILE (MacWt)", 300);
    ASSERT_TRUE(connect());
    convert({"TESTFILE", "TESTFILE (MacWt)"});
    // The second name is taken by the first file of the run as well.
    EXPECT_EQ(names(), (std::vector<std::string>{"TESTFI10.DOC", "TESTFI11.DOC"}));
}

// Both names come down to Letterto.DOC, although neither exists on the PC yet. The second gives up
// its eighth character for the number and becomes Lettert1.DOC.
TEST_F(EngineTest, NamesAlikeWithinARunAreMadeDistinct) {
    from_mac();
    m_remote.add_file(test::FakeRemote::k_first_root, "Letter to Bob", 300);
    m_remote.add_file(test::FakeRemote::k_first_root, "Letter to Bobby", 300);
    ASSERT_TRUE(connect());
    convert({"Letter to Bob", "Letter to Bobby"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Letterto.DOC", "Lettert1.DOC"}));
    EXPECT_EQ(status_text(13), "File 2 of 2");
}

TEST_F(EngineTest, NamesAlikeRaiseTheNoticeWhenTheUserResolves) {
    from_mac();
    core::settings().resolveConflicts = 0;
    m_remote.add_file(test::FakeRemote::k_first_root, "Letter to Bob", 300);
    m_remote.add_file(test::FakeRemote::k_first_root, "Letter to Bobby", 300);
    ASSERT_TRUE(connect());
    bool notice = false;
    // The steps play in the order queued: the notice is read and closed, then a new name is typed,
    // then the prompt is accepted.
    m_kit.hold();
    m_kit.push([&] {
        notice = kit::top_dialog(core::k_duplicate_notice_dialog) != 0;
        EXPECT_EQ(kit::kit_get_control_text(kit::top_dialog(core::k_duplicate_notice_dialog), 6), "Letterto.DOC");
        kit::input_control(kit::top_dialog(core::k_duplicate_notice_dialog), 1, kit::ControlAction::clicked);
    });
    type_name("BOBBY.DOC");
    answer(core::k_name_prompt_dialog, 1);
    convert({"Letter to Bob", "Letter to Bobby"});
    // Shows that the first step really met the notice, since top_dialog() gives 0 when another
    // dialog or none is on top.
    EXPECT_TRUE(notice);
    EXPECT_EQ(names(), (std::vector<std::string>{"Letterto.DOC", "BOBBY.DOC"}));
}

TEST_F(EngineTest, PromptedNamesAllComeBeforeTheFirstTransferAndCancelStopsAll) {
    from_mac();
    core::settings().defaultNames = 0;
    for (const char* n : {"One", "Two", "Three"}) m_remote.add_file(test::FakeRemote::k_first_root, n, 10);
    ASSERT_TRUE(connect());
    std::vector<std::string> proposals;
    m_kit.hold();
    for (int i = 0; i < 3; ++i) {
        // The counter is captured by value because the loop is over when the steps play. The list
        // of proposals is captured by reference and outlives convert().
        m_kit.push([&, i] {
            const kit::WindowId prompt = kit::top_dialog(core::k_name_prompt_dialog);
            ASSERT_NE(prompt, 0);
            proposals.push_back(kit::kit_get_control_text(prompt, 6));
            EXPECT_TRUE(m_remote.transfers.empty());
            // Control 1 accepts the first two names and control 2 cancels at the third. By then
            // two names are settled, yet no file may have been sent.
            kit::input_control(prompt, i < 2 ? 1 : 2, kit::ControlAction::clicked);
        });
    }
    convert({"One", "Three", "Two"});
    EXPECT_EQ(proposals, (std::vector<std::string>{"One.DOC", "Three.DOC", "Two.DOC"}));
    EXPECT_TRUE(m_remote.transfers.empty());
    EXPECT_EQ(status(), 0);
}

TEST_F(EngineTest, ThePromptShowsWhereTheFileGoes) {
    from_mac();
    core::settings().defaultNames = 0;
    pc_folder("LETTERS");
    m_remote.add_file(test::FakeRemote::k_first_root, "Memo", 10);
    ASSERT_TRUE(connect());
    std::vector<std::string> locations;
    for (int i = 0; i < 2; ++i) {
        m_kit.hold();  // one for each run's name prompt
        m_kit.push([&] {
            locations.push_back(kit::kit_get_control_text(kit::top_dialog(core::k_name_prompt_dialog), 7));
            kit::input_control(kit::top_dialog(core::k_name_prompt_dialog), 1, kit::ControlAction::clicked);
        });
    }
    convert({"Memo"});
    // The status window of the first run is still open and has to be closed before the panes are
    // used again.
    kit::input_control(status(), 1, kit::ControlAction::clicked);  // Done
    click(k_left, "[ LETTERS ]", true);
    press(1);  // Memo is still selected
    EXPECT_EQ(locations,
              (std::vector<std::string>{centred("On Volume:  C:", 40), centred("Into Directory:  LETTERS", 40)}));
    ASSERT_EQ(m_remote.transfers.size(), 2u);
    // The second run goes into the folder opened by the double click, which has id 1.
    EXPECT_EQ(m_remote.transfers[1].dst.id, 1);
}

TEST_F(EngineTest, ToTheMacintoshTheNewFileGetsItsCodes) {
    pc_file("REPORT.DOC", 100);
    ASSERT_TRUE(connect());
    convert({"REPORT.DOC"});
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    const test::TransferCall& t = m_remote.transfers[0];
    EXPECT_EQ(t.op, fs::FS_PUT_FILE);
    EXPECT_EQ(t.srcFormat, 29);
    EXPECT_EQ(t.dstFormat, 27);
    EXPECT_EQ(t.pcKind, static_cast<std::int16_t>(formatPcKind(29)));
    EXPECT_EQ(t.dst.name, "REPORT.DOC (MacWt)");
    // The codes follow from the destination format: MacWrite files have type WORD and creator
    // MACA. They are sent with the request, along with the size of the source file.
    EXPECT_EQ(t.dst.type, mac_code("WORD"));
    EXPECT_EQ(t.dst.creator, mac_code("MACA"));
    EXPECT_EQ(t.dst.volume, 1);
    EXPECT_EQ(t.dst.id, test::FakeRemote::k_first_root);
    EXPECT_EQ(t.dst.size, 100);
    EXPECT_EQ(t.localFs, &left_request());
}

TEST_F(EngineTest, AMacintoshNameTakenIsNumberedBeforeItsBrackets) {
    pc_file("REPORT.DOC");
    m_remote.add_file(test::FakeRemote::k_first_root, "REPORT.DOC (MacWt)", 10);
    ASSERT_TRUE(connect());
    convert({"REPORT.DOC"});
    // The number takes the place of the blank before the bracket, so the name keeps its length of
    // 18 characters.
    EXPECT_EQ(names(), std::vector<std::string>{"REPORT.DOC1(MacWt)"});
}

TEST_F(EngineTest, OverwriteOptionKeepsATakenName) {
    core::settings().overwriteFiles = 1;
    pc_file("REPORT.DOC");
    // The existing name differs from the proposed one in case only.
    m_remote.add_file(test::FakeRemote::k_first_root, "report.doc (macwt)", 10);
    ASSERT_TRUE(connect());
    convert({"REPORT.DOC"});
    EXPECT_EQ(names(), std::vector<std::string>{"REPORT.DOC (MacWt)"});
    // No step was queued, so this shows that neither an overwrite question nor a name prompt came
    // up.
    EXPECT_EQ(m_kit.starved, 0);
}

TEST_F(EngineTest, TheUserMayOverwriteOrRename) {
    core::settings().resolveConflicts = 0;
    pc_file("REPORT.DOC");
    pc_file("OTHER.DOC");
    m_remote.add_file(test::FakeRemote::k_first_root, "REPORT.DOC (MacWt)", 10);
    m_remote.add_file(test::FakeRemote::k_first_root, "OTHER.DOC (MacWt)", 10);
    ASSERT_TRUE(connect());
    m_kit.hold();
    // The answers are matched to the files by order: OTHER.DOC is replaced, REPORT.DOC is renamed.
    // Only the rename leads on to a name prompt, so the typed name comes last.
    answer(core::k_overwrite_prompt_dialog, k_overwrite_replace);
    answer(core::k_overwrite_prompt_dialog, k_overwrite_rename);
    type_name("Other copy");
    answer(core::k_name_prompt_dialog, 1);
    convert({"OTHER.DOC", "REPORT.DOC"});
    EXPECT_EQ(names(), (std::vector<std::string>{"OTHER.DOC (MacWt)", "Other copy"}));
    EXPECT_EQ(m_kit.starved, 0);
}

TEST_F(EngineTest, InThePcViewThePcFileIsTranslatedIntoAPcFolder) {
    core::Settings& s = core::settings();
    s.leftFormat = 29;
    s.rightFormat = 112;  // Rich Text (RTF)
    pc_file("REPORT.DOC", 100);
    pc_folder("OUT");
    ASSERT_TRUE(connect());
    // The right pane has to be switched to the PC first, so that format 112 is judged against a PC
    // pane and the double click finds a PC folder.
    event(k_event_right_to_pc);
    ASSERT_TRUE(translatorsValid());
    click(k_right, "[ OUT ]", true);
    convert({"REPORT.DOC"});
    ASSERT_EQ(m_remote.transfers.size(), 1u);
    const test::TransferCall& t = m_remote.transfers[0];
    // Both ends are on the PC, so the request is a translation between the two panes' file systems
    // and neither a get nor a put.
    EXPECT_EQ(t.op, fs::FS_TRANSLATE);
    EXPECT_EQ(t.srcFs, &left_request());
    EXPECT_EQ(t.dstFs, &right_request());
    EXPECT_EQ(t.pcKind, static_cast<std::int16_t>(formatPcKind(29)));
    EXPECT_EQ(t.dst.name, "REPORT.RTF");
    EXPECT_EQ(t.dst.volume, 3);
    EXPECT_EQ(t.dst.id, 1);
    // Even for a PC folder the request carries the Macintosh codes of the destination format,
    // worked out from the source file's name.
    const MacFileCodes codes = macCodesFor(112, "REPORT.DOC");
    EXPECT_EQ(t.dst.type, codes.type);
    EXPECT_EQ(t.dst.creator, codes.creator);
    EXPECT_NE(fs::findByName(right_request().catalogue, "REPORT.RTF"), nullptr);
}

TEST_F(EngineTest, AFailureWithMoreToComeOffersSkip) {
    for (const char* n : {"A.DOC", "B.DOC", "C.DOC"}) pc_file(n);
    ASSERT_TRUE(connect());
    // One outcome is used up per transfer. Only the first is queued, so A.DOC fails and the other
    // two go through.
    m_remote.outcomes.push_back({205, "No translator for %s documents", false});
    m_kit.hold();
    m_kit.push([this] {
        EXPECT_EQ(line(2), centred("TRANSLATION ERROR = 205", 53));
        EXPECT_EQ(line(3), centred("No translator for Word (PC) documents", 53));
        EXPECT_EQ(status_text(13), "File 1 of 3");
        EXPECT_EQ(kit::kit_get_control_text(kit::top_dialog(core::k_skip_done_prompt_dialog), 4), "File 1 of 3");
        kit::input_control(kit::top_dialog(core::k_skip_done_prompt_dialog), k_skip_done_skip,
                           kit::ControlAction::clicked);
    });
    convert({"A.DOC", "B.DOC", "C.DOC"});
    EXPECT_EQ(m_remote.transfers.size(), 3u);
    // The later files overwrite the status lines, so at the end the failure can be found only in
    // the log.
    EXPECT_EQ(line(2), centred("Completed", 53));
    EXPECT_EQ(status_text(1), " Done ");
    const std::string log = log_text();
    EXPECT_NE(log.find("TRANSLATION ERROR = 205"), std::string::npos);
    EXPECT_NE(log.find("No translator for Word (PC) documents"), std::string::npos);
}

TEST_F(EngineTest, DoneAfterAFailureStopsTheRunAndClosesTheStatus) {
    for (const char* n : {"A.DOC", "B.DOC", "C.DOC"}) pc_file(n);
    ASSERT_TRUE(connect());
    m_remote.outcomes.push_back({116, "", false});
    m_kit.hold();
    answer(core::k_skip_done_prompt_dialog, k_skip_done_done);
    convert({"A.DOC", "B.DOC", "C.DOC"});
    // B.DOC and C.DOC are never requested once Done is chosen, and the status window closes
    // without another click.
    EXPECT_EQ(m_remote.transfers.size(), 1u);
    EXPECT_EQ(status(), 0);
}

TEST_F(EngineTest, AFailureOfTheLastFileLeavesTheDoneButton) {
    for (const char* n : {"A.DOC", "B.DOC"}) pc_file(n);
    ASSERT_TRUE(connect());
    // A default outcome means success, so this puts the failure on the second and last file.
    m_remote.outcomes.push_back({});
    m_remote.outcomes.push_back({116, "", false});
    convert({"A.DOC", "B.DOC"});
    EXPECT_EQ(m_remote.transfers.size(), 2u);
    EXPECT_EQ(m_kit.starved, 0);  // no Skip/Done question
    // With no file left there is no Skip or Done choice to make. The window stays open so that the
    // error can be read.
    ASSERT_NE(status(), 0);
    EXPECT_EQ(status_text(1), " Done ");
    EXPECT_EQ(line(2), centred("TRANSLATION ERROR = 116", 53));
    EXPECT_EQ(line(3), centred("Internal Error - File Open Failed", 53));
}

TEST_F(EngineTest, AStopIsReportedLikeAnyOtherError) {
    pc_file("A.DOC");
    ASSERT_TRUE(connect());
    m_remote.outcomes.push_back({105, "", false});
    convert({"A.DOC"});
    EXPECT_EQ(line(2), centred("TRANSLATION ERROR = 105", 53));
    EXPECT_EQ(line(3), centred("Cancelled at your request", 53));
}

TEST_F(EngineTest, ASourceListReleasedByAFailureFailsTheRestWithoutTheLine) {
    from_mac();
    m_remote.add_file(test::FakeRemote::k_first_root, "First", 10);
    m_remote.add_file(test::FakeRemote::k_first_root, "Second", 10);
    ASSERT_TRUE(connect());
    // The third field makes the remote release the source list along with the failure.
    m_remote.outcomes.push_back({119, "", true});
    m_kit.hold();
    answer(core::k_skip_done_prompt_dialog, k_skip_done_skip);
    convert({"First", "Second"});
    // After Skip the second file fails with 111 before any request is made, since its entry went
    // with the list. The remote therefore sees one transfer only.
    EXPECT_EQ(m_remote.transfers.size(), 1u);
    EXPECT_EQ(line(2), centred("TRANSLATION ERROR = 111", 53));
}

TEST_F(EngineTest, SelectedRowsNoLongerListedAreSkipped) {
    // Called without connect(), so none of these rows has an entry behind it. With nothing left to
    // convert the result is false and no request goes out.
    EXPECT_FALSE(convertAndTransfer({" GONE.DOC", "[ FOLDER ]", ""}));
    EXPECT_TRUE(m_remote.transfers.empty());
}

}  // namespace
}  // namespace cfy::xfer
