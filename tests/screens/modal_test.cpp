#include "screens/modal.h"

#include <memory>
#include <string>

#include "core/resource_ids.h"
#include "diag/errors.h"
#include "tests/support/fixture.h"

namespace cfy::screens {
namespace {

class ModalTest : public test::ProgramTest {};

// The overwrite question asked from inside the name prompt: each dialog answers from
// what its own handler captured.
TEST_F(ModalTest, ANestedDialogKeepsItsOwnCapturesAndLeavesTheOuterOnes) {
    const int outer_dialog = core::k_name_prompt_dialog;
    const int inner_dialog = core::k_overwrite_prompt_dialog;
    std::string outer_answer;
    std::string inner_answer;
    m_kit.press(outer_dialog, 1);
    m_kit.press(inner_dialog, 4);
    const bool shown = run_modal(outer_dialog, [&, outer = std::string("outer")](int event, kit::EventRecord&) {
        if (event != 1) return 1;
        const bool inner_shown = run_modal(inner_dialog, [&, inner = std::string("inner")](int e, kit::EventRecord&) {
            if (e != 4) return 1;
            inner_answer = inner;
            return 0;
        });
        EXPECT_TRUE(inner_shown);
        outer_answer = outer;
        return 0;
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(outer_answer, "outer");
    EXPECT_EQ(inner_answer, "inner");
    EXPECT_EQ(kit::top_dialog(outer_dialog), 0);
    EXPECT_EQ(kit::top_dialog(inner_dialog), 0);
    EXPECT_EQ(m_kit.starved, 0);
}

TEST_F(ModalTest, ADialogThatCannotBeShownIsReportedAndItsHandlerNeverRuns) {
    int calls = 0;
    EXPECT_FALSE(run_modal(12345, [&](int, kit::EventRecord&) { return ++calls, 1; }));
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(m_kit.boxes.size(), 1u);
    EXPECT_EQ(m_kit.boxes[0].text, "Can not dislpay dialog 12345 [xvterrno=2]");
    EXPECT_EQ(m_kit.beeps, 1);
}

// An error that unwinds through the modal loop ends the caller's frame while the dialog
// is still open: its next event closes it without reaching the ended handler.
TEST_F(ModalTest, ADialogLeftOpenByAnErrorClosesWithoutItsHandler) {
    const int dialog = core::k_overwrite_prompt_dialog;
    auto calls = std::make_shared<int>(0);
    m_kit.push([] { throw diag::ErrorJumpSignal{core::Unwind::restart(), "modal test", __LINE__}; });
    EXPECT_THROW(run_modal(dialog, [calls](int, kit::EventRecord&) { return ++*calls, 1; }), diag::ErrorJumpSignal);
    EXPECT_EQ(*calls, 1);  // the init event
    const kit::WindowId window = kit::top_dialog(dialog);
    ASSERT_NE(window, 0);
    kit::kit_dialog_event(window, 4);
    EXPECT_EQ(*calls, 1);
    EXPECT_FALSE(kit::kit_window_open(window));
}

}  // namespace
}  // namespace cfy::screens
