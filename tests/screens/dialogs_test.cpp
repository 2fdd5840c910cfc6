/*
 * Checks the wording of the shared dialog diagnostics: unexpected events go to the trace file
 * without a message box, while failures to open a dialog or list raise a box and beep.
 */
#include "screens/dialogs.h"

#include "diag/trace.h"
#include "tests/support/fixture.h"

namespace cfy::screens {
namespace {

using DialogsTest = test::ProgramTest;

TEST_F(DialogsTest, UnexpectedEventNames) {
    diag::trace_open();
    kit::EventRecord r;
    r.key = 65;
    unexpected_event(261, kit::k_event_char, r);
    unexpected_event(262, 4, r);
    unexpected_event(263, 777, r);
    diag::trace_close();
    std::string t = test::read_file("Trace");
    // The key is written as its character and its hexadecimal code, so 65 becomes A<41>.
    EXPECT_NE(t.find("Unexpected Dialog 261 Event = 9004 (CHAR=A<41>)"), std::string::npos) << t;
    EXPECT_NE(t.find("Unexpected Dialog 262 Event = 4 (NO)"), std::string::npos);
    EXPECT_NE(t.find("Unexpected Dialog 263 Event = 777 (UNKNOWN)"), std::string::npos);
    EXPECT_TRUE(m_kit.boxes.empty());
}

TEST_F(DialogsTest, DialogFailureMessages) {
    dialog_failed(264);
    dialog_already_open(262);
    list_box_failed("Mode");
    // A fatal check, since the lines below index the three boxes.
    ASSERT_EQ(m_kit.boxes.size(), 3u);
    EXPECT_EQ(m_kit.boxes[0].text, "Can not dislpay dialog 264 [xvterrno=0]");
    EXPECT_EQ(m_kit.boxes[1].kind, 1);
    EXPECT_EQ(m_kit.boxes[1].text, "Dialog 262 is already Open [xvterrno=0]");
    EXPECT_EQ(m_kit.boxes[2].text, "Unable to create 'Mode' list box [0 Unknown xvterrno Error]");
    EXPECT_EQ(m_kit.beeps, 3);
}

}  // namespace
}  // namespace cfy::screens
