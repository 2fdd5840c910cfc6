#include "screens/modal.h"

#include <memory>

#include "screens/dialogs.h"

namespace cfy::screens {

bool run_modal(int dialog, ModalHandler handler) {
    // The handler's captures live in the caller's frame. Only an error unwinding through
    // the modal loop leaves the dialog open past this call; it then closes at its next
    // event without running the handler.
    auto held = std::make_shared<ModalHandler>(std::move(handler));
    struct Release {
        ModalHandler& handler;
        ~Release() { handler = nullptr; }
    } release{*held};
    const int shown = kit::kit_open_dialog(kit::k_kind_modal, dialog, [held](int event, kit::EventRecord& record) {
        return *held ? (*held)(event, record) : 0;
    });
    if (!shown) dialog_failed(dialog);
    return shown != 0;
}

}  // namespace cfy::screens
