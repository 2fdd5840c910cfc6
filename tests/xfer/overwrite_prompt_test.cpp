/*
 * Runs the overwrite prompt against scripted dialog input, which has to be queued before
 * askOverwrite is called because the call returns only with an answer.
 */
#include "xfer/overwrite_prompt.h"

#include "core/resource_ids.h"
#include "tests/support/fixture.h"

namespace cfy::xfer {
namespace {

class OverwritePromptTest : public test::ProgramTest {};

TEST_F(OverwritePromptTest, AnswersByButton) {
    struct Case {
        int button;
        int answer;
    };
    // Buttons 1 and 2 both come back as rename; of the three buttons tried here, only 4 replaces
    // the existing file.
    const Case cases[] = {{1, k_overwrite_rename}, {4, k_overwrite_replace}, {2, k_overwrite_rename}};
    for (const Case& c : cases) {
        m_kit.dialog_event(core::k_overwrite_prompt_dialog, c.button);
        EXPECT_EQ(askOverwrite("REPORT.DOC", "REPORT.DOC (MacWt)"), c.answer) << c.button;
    }
}

TEST_F(OverwritePromptTest, ShowsBothNamesAndBeeps) {
    // This step runs while the dialog is open, when its controls can be read. The press queued
    // after it supplies the answer.
    m_kit.push([&] {
        kit::WindowId w = kit::top_dialog(core::k_overwrite_prompt_dialog);
        EXPECT_EQ(kit::kit_get_control_text(w, 5), "REPORT.DOC");
        EXPECT_EQ(kit::kit_get_control_text(w, 6), "REPORT.DOC (MacWt)");
        EXPECT_EQ(m_kit.beeps, 1);
    });
    m_kit.press(core::k_overwrite_prompt_dialog, k_overwrite_replace);
    EXPECT_EQ(askOverwrite("REPORT.DOC", "REPORT.DOC (MacWt)"), k_overwrite_replace);
}

}  // namespace
}  // namespace cfy::xfer
