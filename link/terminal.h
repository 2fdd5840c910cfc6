// The terminal drawn in the main window for manual and scripted dialling.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::link {

[[nodiscard]] bool term_active();
void term_key(int key);
void term_redraw();

}  // namespace cfy::link
