/*
 * Checks the notice about a changed duplicate name while it is on screen, using steps queued
 * beforehand because showDuplicateName() returns only after the notice has closed.
 */
#include "xfer/duplicate_notice.h"

#include "core/resource_ids.h"
#include "tests/support/fixture.h"

namespace cfy::xfer {
namespace {

class DuplicateNoticeTest : public test::ProgramTest {};

TEST_F(DuplicateNoticeTest, ShowsBothNamesBeepsAndClosesWithFixIt) {
    bool shown = false;
    m_kit.push([&] {
        kit::WindowId w = kit::top_dialog(core::k_duplicate_notice_dialog);
        ASSERT_NE(w, 0);
        shown = true;
        EXPECT_EQ(kit::kit_get_control_text(w, 5), "Letter to Bob");
        EXPECT_EQ(kit::kit_get_control_text(w, 6), "Letterto.Bob");
        EXPECT_EQ(m_kit.beeps, 1);
    });
    // Queued after the checks, so they still find the notice open.
    m_kit.press(core::k_duplicate_notice_dialog, 1);
    showDuplicateName("Letter to Bob", "Letterto.Bob");
    EXPECT_TRUE(shown);
    EXPECT_EQ(kit::top_dialog(core::k_duplicate_notice_dialog), 0);
    EXPECT_EQ(m_kit.starved, 0);
}

}  // namespace
}  // namespace cfy::xfer
