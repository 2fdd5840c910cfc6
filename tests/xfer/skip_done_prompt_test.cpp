/*
 * Checks that askSkipOrDone() puts up its prompt with a beep and the file count, and returns the
 * id of the button a queued step presses.
 */
#include "xfer/skip_done_prompt.h"

#include "core/resource_ids.h"
#include "tests/support/fixture.h"
#include "xfer/conversion_status.h"

namespace cfy::xfer {
namespace {

class SkipDonePromptTest : public test::ProgramTest {};

TEST_F(SkipDonePromptTest, AnswersByButton) {
    for (int button : {k_skip_done_skip, k_skip_done_done, k_skip_done_esc}) {
        m_kit.dialog_event(core::k_skip_done_prompt_dialog, button);
        EXPECT_EQ(askSkipOrDone(), button);
    }
}

TEST_F(SkipDonePromptTest, ShowsTheFileCountAndBeeps) {
    showFileCount(2, 5);
    // Queued ahead of the press, because the press ends the prompt and its text could no longer be
    // read.
    m_kit.push([&] {
        kit::WindowId w = kit::top_dialog(core::k_skip_done_prompt_dialog);
        EXPECT_EQ(kit::kit_get_control_text(w, 4), "File 2 of 5");
        EXPECT_EQ(m_kit.beeps, 1);
    });
    m_kit.press(core::k_skip_done_prompt_dialog, k_skip_done_skip);
    EXPECT_EQ(askSkipOrDone(), k_skip_done_skip);
}

}  // namespace
}  // namespace cfy::xfer
