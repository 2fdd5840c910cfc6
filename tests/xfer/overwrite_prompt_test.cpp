#include "xfer/overwrite_prompt.h"

#include "core/texts.h"
#include "tests/support/fixture.h"
#include "screens/dialogs.h"

namespace cfy::xfer {
namespace {

class OverwritePromptTest : public test::ProgramTest {};

TEST_F(OverwritePromptTest, AnswersByButton) {
  struct Case {
    int button;
    int answer;
  };
  const Case cases[] = {{1, kOverwriteRename}, {4, kOverwriteReplace}, {2, kOverwriteRename}};
  for (const Case& c : cases) {
    m_kit.dialog_event(kOverwriteDialog, c.button);
    EXPECT_EQ(askOverwrite(), c.answer) << c.button;
  }
}

TEST_F(OverwritePromptTest, ShowsBothNamesAndBeeps) {
  screens::set_prompt_texts("REPORT.DOC", "REPORT.DOC (MacWt)", "", "");
  m_kit.push([&] {
    kit::WindowId w = kit::top_dialog(kOverwriteDialog);
    EXPECT_EQ(kit::kit_get_control_text(w, 5), "REPORT.DOC");
    EXPECT_EQ(kit::kit_get_control_text(w, 6), "REPORT.DOC (MacWt)");
    EXPECT_EQ(m_kit.beeps, 1);
  });
  m_kit.press(kOverwriteDialog, kOverwriteReplace);
  EXPECT_EQ(askOverwrite(), kOverwriteReplace);
}

}  // namespace
}  // namespace cfy::xfer
