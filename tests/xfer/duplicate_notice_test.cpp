#include "xfer/duplicate_notice.h"

#include "core/texts.h"
#include "tests/support/fixture.h"
#include "screens/dialogs.h"

namespace cfy::xfer {
namespace {

class DuplicateNoticeTest : public test::ProgramTest {};

TEST_F(DuplicateNoticeTest, ShowsBothNamesBeepsAndClosesWithFixIt) {
  screens::set_prompt_texts("Letter to Bob", "Letterto.Bob", "", "");
  bool shown = false;
  m_kit.push([&] {
    kit::WindowId w = kit::top_dialog(kDuplicateDialog);
    ASSERT_NE(w, 0);
    shown = true;
    EXPECT_EQ(kit::kit_get_control_text(w, 5), "Letter to Bob");
    EXPECT_EQ(kit::kit_get_control_text(w, 6), "Letterto.Bob");
    EXPECT_EQ(m_kit.beeps, 1);
  });
  m_kit.press(kDuplicateDialog, 1);
  showDuplicateName();
  EXPECT_TRUE(shown);
  EXPECT_EQ(kit::top_dialog(kDuplicateDialog), 0);
  EXPECT_EQ(m_kit.starved, 0);
}

}  // namespace
}  // namespace cfy::xfer
