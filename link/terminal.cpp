/*
 * Answers whether a terminal is active from one flag, initially false; keys and redraws do
 * nothing.
 */
#include "link/terminal.h"

namespace cfy::link {

namespace {
struct TerminalState {
    bool active = false;
};
TerminalState& state() {
    static TerminalState s;
    return s;
}
}  // namespace

bool term_active() { return state().active; }
void term_key(int) {}
void term_redraw() {}

}  // namespace cfy::link
