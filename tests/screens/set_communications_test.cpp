/*
 * Plays complete sessions of the communications dialog: settings go in, queued input drives the
 * lists and fields, and the stored settings, phone text and message boxes are compared at the end.
 * A test queues everything first and calls open() last, since that call uses up the queue until
 * the dialog closes. The mode and the line chosen decide which dial rows, phone text and speeds
 * are offered. An OK that is refused shows a box and leaves the dialog open, so such tests must
 * queue an answer for the box and then more input for the dialog.
 */
#include "screens/set_communications.h"

#include <gtest/gtest.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "platform/kit/headless.h"

namespace cfy::screens {
namespace {

using namespace core;

using kit::HeadlessBackend;
using kit::top_dialog;

constexpr int k_dialog = core::k_set_communications_dialog;

// Returns the texts exactly as listed. Speeds are padded on the left to six characters, so
// expected values need their leading spaces.
std::vector<std::string> rows(int id) {
    std::vector<std::string> out;
    const kit::WindowId w = top_dialog(k_dialog);
    for (int i = 0; i < kit::kit_list_count(w, id); ++i) out.push_back(kit::kit_list_text(w, id, i));
    return out;
}

// Reports the first selected row only; a test that must rule out a second one also checks the
// selected count.
std::string chosen(int id) {
    const kit::WindowId w = top_dialog(k_dialog);
    return kit::kit_list_text(w, id, kit::kit_list_first_selected(w, id));
}

bool enabled(int id) { return kit::find_window(top_dialog(k_dialog))->find(id)->enabled; }
std::string field(int id) { return kit::kit_get_control_text(top_dialog(k_dialog), id); }

class SetCommunicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::settings_defaults();
        // OK refuses an empty password, so one is stored here to let tests about other fields get
        // through.
        core::settings().set_password("secret");
    }
    // Runs `check` inside the open dialog, after the input queued so far.
    void inside(std::function<void()> check) { hb.push(std::move(check)); }
    void ok() { hb.press(k_dialog, kit::k_event_ok); }
    void cancel() { hb.press(k_dialog, kit::k_event_cancel); }
    int open() { return set_communications_open(); }
    void TearDown() override { EXPECT_EQ(hb.starved, 0) << "a dialog or box waited for input that never came"; }

    HeadlessBackend hb;
};

TEST_F(SetCommunicationsTest, OpensWithTheSettingsShown) {
    core::settings().via = core::Via::modem;
    core::settings().port = 3;
    core::settings().dial = core::Dial::pulse;
    core::phone() = "5551234";
    inside([] {
        EXPECT_EQ(rows(4), std::vector<std::string>{"Macintosh"});
        EXPECT_FALSE(enabled(4));
        EXPECT_EQ(rows(5),
                  (std::vector<std::string>{"Direct (Cable)", "Phone (Modem)", "Meridian SL-1", "PBX (Generic)"}));
        EXPECT_EQ(chosen(5), "Phone (Modem)");
        EXPECT_EQ(chosen(6), "COM3");
        EXPECT_EQ(rows(7), (std::vector<std::string>{" 19200", "  9600", "  4800", "  2400", "  1200", "   300"}));
        EXPECT_EQ(chosen(7), " 19200");
        EXPECT_EQ(rows(8).size(), 5u);
        EXPECT_EQ(chosen(8), "Pulse");
        EXPECT_TRUE(enabled(8));
        EXPECT_EQ(field(9), "5551234");
        EXPECT_EQ(field(10), "secret");
        // Control 12 stays empty with the default driver and gets its text only with the alternate
        // one.
        EXPECT_EQ(field(12), "");
    });
    cancel();
    EXPECT_EQ(open(), 1);
}

TEST_F(SetCommunicationsTest, CableOffersNoDialAndNoPhone) {
    core::settings().dial = core::Dial::mixed;
    core::phone() = "5551234";
    inside([] {
        EXPECT_EQ(rows(8), std::vector<std::string>{"None"});
        EXPECT_FALSE(enabled(8));
        EXPECT_EQ(field(9), "");
    });
    ok();
    open();
    // OK on a cable replaces the stored mixed dialing with tone, so the dial choice, unlike the
    // phone text, does not survive.
    EXPECT_EQ(core::settings().dial, core::Dial::tone);
    EXPECT_EQ(core::phone(), "5551234");  // the stored phone text is kept for a later modem line
    EXPECT_TRUE(hb.boxes.empty());
}

TEST_F(SetCommunicationsTest, AnswerModeOffersNoDialAndAsksNoPhone) {
    core::settings().mode = core::k_mode_answer;
    core::settings().via = core::Via::modem;
    core::settings().dial = core::Dial::pulse;
    inside([] {
        // Answer mode outweighs the modem line, which would otherwise offer five dial rows and
        // insist on a number.
        EXPECT_EQ(rows(8), std::vector<std::string>{"Answer"});
        EXPECT_FALSE(enabled(8));
        EXPECT_EQ(field(9), "");
    });
    ok();
    open();
    EXPECT_TRUE(hb.boxes.empty());
    EXPECT_EQ(settings().dial, core::Dial::tone);
    EXPECT_EQ(settings().via, core::Via::modem);
}

// A stored 57600 is more than the Normal driver offers: the speed shown (and stored at O&K)
// depends on the line.
TEST_F(SetCommunicationsTest, TooHighSpeedIsBroughtDownByLine) {
    struct Case {
        int via;
        const char* shown;
        int stored;
    };
    // Speeds are stored as indexes: 6 is 19200, 5 is 9600 and 2 is 1200. The stored 7 is not in
    // the list, so the cable falls to 6, the modem to 2 and the other two lines to 5.
    for (const Case c : {Case{1, " 19200", 6}, Case{2, "  1200", 2}, Case{3, "  9600", 5}, Case{4, "  9600", 5}}) {
        SCOPED_TRACE(c.via);
        // Set again in each pass, because the OK of the pass before has stored the lowered speed.
        core::settings().speed = 7;
        core::settings().via = static_cast<core::Via>(c.via);
        core::settings().dial = core::Dial::tone;
        // Any number will do; without one, OK on the modem line would be refused.
        core::phone() = "1";
        inside([&] { EXPECT_EQ(chosen(7), c.shown); });
        ok();
        open();
        EXPECT_EQ(settings().speed, c.stored);
    }
}

TEST_F(SetCommunicationsTest, AlternateDriverStartsAt9600AndSaysSo) {
    core::settings().driver = core::Driver::alternate;
    // Index 4 is 4800, which the alternate driver also offers, so it is shown unchanged although
    // the list is one row shorter.
    core::settings().speed = 4;
    inside([] {
        EXPECT_EQ(rows(7).front(), "  9600");
        EXPECT_EQ(rows(7).size(), 5u);
        EXPECT_EQ(chosen(7), "  4800");
        EXPECT_EQ(field(12), "Alternate Driver");
    });
    cancel();
    open();
}

TEST_F(SetCommunicationsTest, ChangingTheLineRebuildsDialAndPhone) {
    core::phone() = "777";
    core::settings().dial = core::Dial::pulse;
    hb.select(k_dialog, 5, 1);  // Phone (Modem)
    inside([] {
        EXPECT_EQ(chosen(5), "Phone (Modem)");
        EXPECT_EQ(rows(8).size(), 5u);
        // The dialog opened on the cable with "None" and an empty phone field, yet the stored dial
        // type and number come back once the line can use them.
        EXPECT_EQ(chosen(8), "Pulse");
        EXPECT_EQ(field(9), "777");
    });
    hb.select(k_dialog, 5, 0);  // back to the cable
    inside([] {
        EXPECT_EQ(rows(8), std::vector<std::string>{"None"});
        EXPECT_EQ(field(9), "");
        // The line list could hold two selected rows, so the handler has to clear the modem row
        // when the cable is clicked.
        EXPECT_EQ(kit::kit_list_selected_count(top_dialog(k_dialog), 5), 1);
    });
    cancel();
    open();
    EXPECT_EQ(core::settings().via, core::Via::direct);  // Cancel stored nothing
}

TEST_F(SetCommunicationsTest, ClickingTheChosenRowAgainKeepsIt) {
    core::settings().port = 2;
    hb.select(k_dialog, 6, 1);  // the chosen row: its selection toggles off
    inside([] { EXPECT_EQ(chosen(6), "COM2"); });
    // Rows count from 0 and ports from 1, so row 3 is stored as port 4.
    hb.select(k_dialog, 6, 3);
    ok();
    open();
    EXPECT_EQ(core::settings().port, 4);
}

TEST_F(SetCommunicationsTest, ModemNeedsAPhoneNumberUnlessManualOrScript) {
    struct Case {
        int dial;
        bool asks;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, false}}) {
        SCOPED_TRACE(c.dial);
        hb.boxes.clear();
        core::settings().via = core::Via::modem;
        core::settings().dial = static_cast<core::Dial>(c.dial);
        core::phone() = "";
        ok();
        if (c.asks) {
            // The box takes the first answer. The dialog is then still open and needs its own
            // cancel, or it would wait on an empty queue.
            hb.answer_box(0);
            cancel();
        }
        open();
        ASSERT_EQ(hb.boxes.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(hb.boxes[0].text, "You did not enter a Phone Number");
        }
    }
}

TEST_F(SetCommunicationsTest, MissingPhoneKeepsTheDialogOpenWithTheEntries) {
    core::settings().via = core::Via::modem;
    core::phone() = "";
    // Chosen before the refused OK, so that finding COM3 afterwards shows the entries were kept.
    hb.select(k_dialog, 6, 2);
    ok();
    hb.answer_box(0);
    inside([] { EXPECT_EQ(chosen(6), "COM3"); });
    hb.edit(k_dialog, 9, "5550000");
    ok();
    // Read before open(), when none of the queued input has run yet, so the difference covers the
    // whole session.
    const int beeps = hb.beeps;
    open();
    EXPECT_EQ(hb.beeps, beeps + 1);
    EXPECT_EQ(core::phone(), "5550000");
    EXPECT_EQ(core::settings().port, 3);
}

TEST_F(SetCommunicationsTest, ManualDialEmptiesThePhoneField) {
    core::settings().via = core::Via::modem;
    core::settings().dial = core::Dial::tone;
    core::phone() = "123";
    hb.select(k_dialog, 8, 3);  // Manual
    inside([] { EXPECT_EQ(field(9), ""); });
    hb.edit(k_dialog, 9, "9");  // does not apply: refused
    inside([] { EXPECT_EQ(field(9), ""); });
    hb.select(k_dialog, 8, 4);  // Script
    // Manual emptied only the field on screen; the number is remembered and returns when Script
    // makes the field usable again.
    inside([] { EXPECT_EQ(field(9), "123"); });
    hb.edit(k_dialog, 9, "");
    ok();
    const int beeps = hb.beeps;
    open();
    // The one beep belongs to the edit refused under Manual. OK with an empty phone raises no box,
    // because Script does not require one.
    EXPECT_EQ(hb.beeps, beeps + 1);
    EXPECT_TRUE(hb.boxes.empty());
    EXPECT_EQ(core::settings().dial, core::Dial::script);
    EXPECT_EQ(core::phone(), "");
}

TEST_F(SetCommunicationsTest, DialListIgnoresClicksOnACable) {
    hb.select(k_dialog, 8, 0);
    const int beeps = hb.beeps;
    ok();
    open();
    EXPECT_EQ(hb.beeps, beeps);  // a disabled list takes no click
    EXPECT_EQ(core::settings().dial, core::Dial::tone);
}

TEST_F(SetCommunicationsTest, PasswordOfNineCharactersIsRefused) {
    hb.edit(k_dialog, 10, "abcdefgh");
    inside([] { EXPECT_EQ(field(10), "abcdefgh"); });
    // Eight characters is the longest password accepted. The ninth is refused while editing, with
    // a beep, and the OK that follows stores the eight still in the field.
    hb.edit(k_dialog, 10, "abcdefghi");
    inside([] { EXPECT_EQ(field(10), "abcdefgh"); });
    ok();
    const int beeps = hb.beeps;
    open();
    EXPECT_EQ(hb.beeps, beeps + 1);
    EXPECT_EQ(core::settings().password_text(), "abcdefgh");
}

TEST_F(SetCommunicationsTest, EmptyPasswordBlocksOk) {
    hb.edit(k_dialog, 10, "");
    // An empty field is allowed while editing and refused only at OK, so the same session can go
    // on to enter "pw".
    ok();
    hb.answer_box(0);
    hb.edit(k_dialog, 10, "pw");
    ok();
    open();
    ASSERT_EQ(hb.boxes.size(), 1u);
    EXPECT_EQ(hb.boxes[0].text, "You did not enter a Password");
    EXPECT_EQ(core::settings().password_text(), "pw");
}

TEST_F(SetCommunicationsTest, DialledNumberMustFitTheDialCommand) {
    core::settings().via = core::Via::modem;
    // Tests both sides of the limit: a number of exactly k_max_dial_number digits is stored, and
    // one digit more does not get into the field.
    const std::string longest(k_max_dial_number, '5');
    hb.edit(k_dialog, 9, longest);
    hb.edit(k_dialog, 9, longest + "6");
    inside([&] { EXPECT_EQ(field(9), longest); });
    ok();
    open();
    EXPECT_EQ(core::phone(), longest);
}

TEST_F(SetCommunicationsTest, LongScriptTooLongForDialingIsRefusedAtOk) {
    core::settings().via = core::Via::modem;
    core::settings().dial = core::Dial::script;
    const std::string script(100, 'x');
    core::phone() = script;
    // A script may be longer than a number to dial. Changing the dial type involves no typing that
    // could be refused, so the length has to be tested again at OK.
    hb.select(k_dialog, 8, 0);  // Tone: the script would become the number
    ok();
    hb.answer_box(0);
    cancel();
    open();
    ASSERT_EQ(hb.boxes.size(), 1u);
    EXPECT_EQ(core::settings().dial, core::Dial::script);
    EXPECT_EQ(core::phone(), script);
}

TEST_F(SetCommunicationsTest, CloseEventAndCancelStoreNothing) {
    const Settings before = settings();
    hb.select(k_dialog, 5, 2);
    hb.edit(k_dialog, 10, "other");
    // No cancel is queued after this: the event itself must close the dialog and drop both changes
    // made before it.
    hb.dialog_event(k_dialog, 1075);
    open();
    EXPECT_EQ(core::settings(), before);
}

TEST_F(SetCommunicationsTest, KeysAndTheRemoteListBeep) {
    hb.key(k_dialog, 'a');
    hb.select(k_dialog, 4, 0);  // disabled: no event at all
    // Sent straight to the dialog, this reaches the handler despite the disabled list and gives
    // the second beep; the first came from the key.
    hb.dialog_event(k_dialog, 4);
    cancel();
    open();
    EXPECT_EQ(hb.beeps, 2);
}

TEST_F(SetCommunicationsTest, SecondOpenIsReported) {
    inside([&] { EXPECT_EQ(set_communications_open(), 0); });
    // Queued after the check because the box opens inside the nested call and takes its answer
    // there; the cancel that follows is for the first dialog.
    hb.answer_box(0);
    cancel();
    open();
    ASSERT_EQ(hb.boxes.size(), 1u);
    EXPECT_NE(hb.boxes[0].text.find("Dialog 262 is already Open"), std::string::npos);
}

}  // namespace
}  // namespace cfy::screens
