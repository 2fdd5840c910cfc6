// Modal dialogs run from a handler that captures what the dialog shows and where its
// answer goes, so that a dialog asked from inside another (the overwrite question from the
// name prompt) keeps its own and leaves the outer one's untouched.
#pragma once

#include <functional>

#include "platform/kit/kit.h"

namespace cfy::screens {

// One modal dialog's events: 1 keeps it open, 0 closes it.
using ModalHandler = std::function<int(int event, kit::EventRecord& record)>;

// Runs dialog `dialog` modally and returns once it has closed: true, or false after
// reporting a dialog that could not be shown (its handler then never runs).
bool run_modal(int dialog, ModalHandler handler);

}  // namespace cfy::screens
