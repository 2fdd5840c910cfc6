/*
 * Runs the display, file control and fast open dialogs on queued input and checks what they show,
 * what OK stores and which open screens are told. A test sets the global settings, queues its
 * presses and checks in the order they should happen, and calls the dialog's open function last,
 * because that call works through the queue until the dialog closes. Whatever is queued after the
 * closing press would not reach the dialog.
 */
#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "platform/kit/headless.h"
#include "screens/display_options.h"
#include "screens/fast_open.h"
#include "screens/file_control_options.h"

namespace cfy::screens {
namespace {

using namespace core;

using kit::HeadlessBackend;
using kit::top_dialog;

class OptionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { core::settings_defaults(); }
    // A dialog that runs out of queued input raises starved, so a test that forgets its closing
    // press fails here.
    void TearDown() override { EXPECT_EQ(hb.starved, 0); }
    // The check is queued, not run at once: it sees the dialog after all earlier input and before
    // any later input.
    void inside(std::function<void()> check) { hb.push(std::move(check)); }

    // Stands in for a screen that is open underneath and records the events it receives.
    void open_screen(int resource) {
        ASSERT_EQ(kit::kit_open_dialog(kit::k_kind_modeless, resource,
                                       [this, resource](int event, kit::EventRecord&) {
                                           // Keeps only events numbered 1000 and up, which lets
                                           // the notices 1201 and 1205 through and drops the
                                           // low-numbered control events.
                                           if (event >= 1000) received.emplace_back(resource, event);
                                           return 1;
                                       }),
                  1);
    }

    HeadlessBackend hb;
    // Dialog resource and event, in order of arrival, so a comparison also fixes which screen is
    // told first.
    std::vector<std::pair<int, int>> received;
};

// This and the next helper look up the open window by its resource, so they are meant for
// inside(), while the dialog exists.
bool checked(int dialog, int id) { return kit::kit_get_check(top_dialog(dialog), id); }
bool enabled(int dialog, int id) { return kit::find_window(top_dialog(dialog))->find(id)->enabled; }

// ---- Display Options

TEST_F(OptionDialogsTest, DisplayShowsEachFieldOnItsCheckBox) {
    core::settings().allFormatsRight = 1;
    core::settings().showAllFilesLeft = 1;
    core::settings().showNewFilesLeft = 0;
    // Even ids are the left side and odd ids the right, so allFormatsRight is box 5 and
    // showAllFilesLeft box 6. Box 9 is checked although nothing here sets it, because
    // showNewFilesRight is on by default.
    inside([] {
        const int d = core::k_display_options_dialog;
        EXPECT_FALSE(checked(d, 4));
        EXPECT_TRUE(checked(d, 5));
        EXPECT_TRUE(checked(d, 6));
        EXPECT_FALSE(checked(d, 7));
        EXPECT_FALSE(checked(d, 8));
        EXPECT_TRUE(checked(d, 9));
    });
    hb.press(core::k_display_options_dialog, 2);
    // The result is 1 even though button 2 cancelled, so it does not tell OK from Cancel.
    EXPECT_EQ(display_options_open(), 1);
}

TEST_F(OptionDialogsTest, DisplayOkCopiesTheSixFieldsAndTellsOpenScreens) {
    open_screen(core::k_select_files_dialog);
    open_screen(core::k_set_translators_dialog);
    core::settings().leftFormat = 0;
    // Each press flips its box once. Boxes 4 to 7 start off and end on; 8 and 9 start on and end
    // off.
    for (int id : {4, 5, 6, 7, 8, 9}) hb.press(core::k_display_options_dialog, id);
    // OK has to copy its own fields into the current settings. Writing back a whole copy taken at
    // opening would return leftFormat to 0.
    hb.push([] { core::settings().leftFormat = 42; });  // changed meanwhile elsewhere: not the dialog's field
    inside([] { EXPECT_TRUE(checked(core::k_display_options_dialog, 7)); });
    hb.press(core::k_display_options_dialog, 1);
    display_options_open();
    const Settings& s = settings();
    EXPECT_EQ(s.allFormatsLeft, 1);
    EXPECT_EQ(s.allFormatsRight, 1);
    EXPECT_EQ(s.showAllFilesLeft, 1);
    EXPECT_EQ(s.showAllFilesRight, 1);
    EXPECT_EQ(s.showNewFilesLeft, 0);
    EXPECT_EQ(s.showNewFilesRight, 0);
    EXPECT_EQ(s.leftFormat, 42);
    EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{264, 1201}, {263, 1201}}));
}

TEST_F(OptionDialogsTest, DisplayCancelChangesNothingAndSendsNothing) {
    open_screen(core::k_select_files_dialog);
    hb.press(core::k_display_options_dialog, 7);
    hb.press(core::k_display_options_dialog, 2);
    display_options_open();
    EXPECT_EQ(core::settings().showAllFilesRight, 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(OptionDialogsTest, DisplayOkWithNoScreenOpenOnlyStores) {
    hb.press(core::k_display_options_dialog, 6);
    hb.press(core::k_display_options_dialog, 1);
    display_options_open();
    EXPECT_EQ(core::settings().showAllFilesLeft, 1);
    EXPECT_TRUE(received.empty());
}

TEST_F(OptionDialogsTest, EveryOptionDialogBeepsAtKeysAndStaysOpen) {
    for (int dialog : {core::k_display_options_dialog, core::k_file_control_options_dialog, core::k_fast_open_dialog}) {
        SCOPED_TRACE(dialog);
        // Cleared for each dialog, so the one beep expected at the end can be put down to the key;
        // the activate event and event 1500 must add none.
        hb.beeps = 0;
        hb.key(dialog, 'q');
        hb.dialog_event(dialog, kit::k_event_activate);
        hb.dialog_event(dialog, 1500);  // unknown: only traced
        inside([dialog] { EXPECT_NE(top_dialog(dialog), 0); });
        hb.press(dialog, 2);
        if (dialog == core::k_display_options_dialog) display_options_open();
        if (dialog == core::k_file_control_options_dialog) file_control_open();
        if (dialog == core::k_fast_open_dialog) fast_open_open();
        EXPECT_EQ(hb.beeps, 1);
    }
}

// ---- File Control Options

struct FileControlView {
    // A snapshot of the checks and enabled states, so that one comparison covers the whole dialog
    // and catches a side effect on a box the test did not press.
    bool prompt, use_default, notify, resolve, resolve_enabled, overwrite, overwrite_enabled;
    bool operator==(const FileControlView&) const = default;
};

FileControlView file_control_view() {
    const int d = core::k_file_control_options_dialog;
    // The values are matched to the fields by position. They are all bool, so a swapped pair would
    // still compile and must be avoided by hand.
    return {checked(d, 4), checked(d, 5), checked(d, 7), checked(d, 8), enabled(d, 8), checked(d, 10), enabled(d, 10)};
}

TEST_F(OptionDialogsTest, FileControlInitKeepsTheRulesBetweenChoices) {
    struct Case {
        int names, resolve, overwrite;
        FileControlView shown;
    };
    // Resolve is available only with default names, and overwrite only while resolve is checked.
    // In {1, 0, 1} the names allow resolve but it is off, so the stored overwrite of 1 is shown
    // unchecked and disabled, and notify is checked.
    const Case cases[] = {
        {0, 0, 0, {true, false, true, false, false, false, false}},
        {0, 1, 1, {true, false, true, false, false, false, false}},  // a file may hold what the dialog forbids
        {1, 0, 1, {false, true, true, false, true, false, false}},
        {1, 1, 0, {false, true, false, true, true, false, true}},
        {1, 1, 1, {false, true, false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.names << c.resolve << c.overwrite);
        core::settings().defaultNames = static_cast<std::int16_t>(c.names);
        core::settings().resolveConflicts = static_cast<std::int16_t>(c.resolve);
        core::settings().overwriteFiles = static_cast<std::int16_t>(c.overwrite);
        // Capturing the case by reference works because file_control_open runs the check within
        // the same pass of the loop.
        inside([&] { EXPECT_EQ(file_control_view(), c.shown); });
        hb.press(core::k_file_control_options_dialog, 2);
        file_control_open();
    }
}

TEST_F(OptionDialogsTest, FileControlPromptMeTurnsResolveAndOverwriteOff) {
    core::settings().defaultNames = 1;
    core::settings().resolveConflicts = 1;
    core::settings().overwriteFiles = 1;
    hb.press(core::k_file_control_options_dialog, 4);
    inside([] { EXPECT_EQ(file_control_view(), (FileControlView{true, false, true, false, false, false, false})); });
    // Going back to default names enables resolve again but does not restore its earlier check, so
    // OK stores 0 for both dependent fields.
    hb.press(core::k_file_control_options_dialog, 5);
    inside([] { EXPECT_EQ(file_control_view(), (FileControlView{false, true, true, false, true, false, false})); });
    hb.press(core::k_file_control_options_dialog, 1);
    file_control_open();
    EXPECT_EQ(settings().defaultNames, 1);
    EXPECT_EQ(settings().resolveConflicts, 0);
    EXPECT_EQ(settings().overwriteFiles, 0);
}

TEST_F(OptionDialogsTest, FileControlOverwriteTogglesOnceConflictsAreResolved) {
    // The order matters: box 5 enables box 8, and box 8 enables box 10. A press on a box that is
    // still disabled would give no event.
    hb.press(core::k_file_control_options_dialog, 5);
    hb.press(core::k_file_control_options_dialog, 8);
    hb.press(core::k_file_control_options_dialog, 10);
    inside([] { EXPECT_TRUE(checked(core::k_file_control_options_dialog, 10)); });
    hb.press(core::k_file_control_options_dialog, 10);
    inside([] { EXPECT_FALSE(checked(core::k_file_control_options_dialog, 10)); });
    hb.press(core::k_file_control_options_dialog, 10);
    hb.press(core::k_file_control_options_dialog, 1);
    file_control_open();
    EXPECT_EQ(core::settings().defaultNames, 1);
    EXPECT_EQ(core::settings().resolveConflicts, 1);
    EXPECT_EQ(core::settings().overwriteFiles, 1);
}

TEST_F(OptionDialogsTest, FileControlStoresTheCorrectedFileValueOnOk) {
    core::settings().defaultNames = 0;
    core::settings().resolveConflicts = 1;
    core::settings().reserved72[0] = 77;
    // OK alone is enough to change the setting: opening the dialog already cleared resolve because
    // names is 0, and OK stores what is shown. The reserved value must come through untouched.
    hb.press(core::k_file_control_options_dialog, 1);
    file_control_open();
    EXPECT_EQ(settings().resolveConflicts, 0);
    EXPECT_EQ(settings().reserved72[0], 77);
}

TEST_F(OptionDialogsTest, FileControlCancelAndDisabledClicksChangeNothing) {
    const Settings before = settings();
    hb.press(core::k_file_control_options_dialog, 8);   // disabled while names are prompted: no event
    hb.press(core::k_file_control_options_dialog, 10);  // disabled
    // This press does take effect in the dialog, so the comparison also proves that Cancel drops a
    // real change.
    hb.press(core::k_file_control_options_dialog, 5);
    hb.press(core::k_file_control_options_dialog, 2);
    file_control_open();
    EXPECT_EQ(core::settings(), before);
}

// ---- Directory Fast Open

TEST_F(OptionDialogsTest, FastOpenShowsTheChoiceAndStoresTheClickedOne) {
    core::settings().fastOpen = core::FastOpen::normal;
    inside([] {
        const kit::WindowId w = top_dialog(core::k_fast_open_dialog);
        EXPECT_EQ(kit::kit_list_count(w, 4), 2);
        EXPECT_EQ(kit::kit_list_text(w, 4, kit::kit_list_first_selected(w, 4)), "Normal");
    });
    // Row 1 is the fast choice. The count checked next shows that the click replaced "Normal" and
    // did not select a second row.
    hb.select(core::k_fast_open_dialog, 4, 1);
    inside([] { EXPECT_EQ(kit::kit_list_selected_count(top_dialog(core::k_fast_open_dialog), 4), 1); });
    hb.press(core::k_fast_open_dialog, 1);
    fast_open_open();
    EXPECT_EQ(core::settings().fastOpen, core::FastOpen::fast);
}

TEST_F(OptionDialogsTest, FastOpenOkUntouchedKeepsTheValueAndTellsSelectFiles) {
    open_screen(core::k_select_files_dialog);
    open_screen(core::k_set_translators_dialog);
    hb.press(core::k_fast_open_dialog, 1);
    fast_open_open();
    EXPECT_EQ(core::settings().fastOpen, core::FastOpen::fast);
    // Only Select Files hears 1205, although the translators screen is open too; the display
    // options send 1201 to both.
    EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{264, 1205}}));
}

TEST_F(OptionDialogsTest, FastOpenCancelDiscardsTheClick) {
    open_screen(core::k_select_files_dialog);
    // Row 0 is "Normal", which differs from the default, so a click stored by mistake would show.
    hb.select(core::k_fast_open_dialog, 4, 0);
    hb.press(core::k_fast_open_dialog, 2);
    fast_open_open();
    EXPECT_EQ(core::settings().fastOpen, core::FastOpen::fast);
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace cfy::screens
