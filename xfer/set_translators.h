#pragma once

// The Set Translators screen: the user picks the document format of each side
// and the direction. Both lists offer only combinations the remote can
// translate: the side chosen first lists every format offered there, the
// other side only the formats that pair with that choice.

#include "platform/kit/kit.h"

namespace cfy::xfer {

// Opens the screen modally on a working copy of Settings and returns true
// once it has closed; OK writes direction, formats and first side back, the
// "All Formats" boxes change Settings at once. Returns false with nothing
// changed in Answer mode (after its message), when the screen is already open
// (brought to the front) or when it cannot be shown (reported).
bool openSetTranslators();

// Whether the formats and direction in Settings form a choice the screen
// would offer now (same offered lists, same pairing rule).
[[nodiscard]] bool translatorsValid();

// The dialog's callback. Event 1201, posted by the option dialogs when their
// values changed, makes the screen take over the "All Formats" options.
int set_translators_event(int event, kit::EventRecord& record);

void set_translators_reset();  // tests

}  // namespace cfy::xfer
