/*
 * Keeps one size for input and painting: events go on to the input handler only while the screen
 * is large enough, and render() fits the grid to that size before painting.
 */
#include "platform/kit/term_ui.h"

#include <algorithm>

namespace cfy::kit::term {

void TerminalUi::resize(int width, int height) {
    // The lower limits keep the grid from being empty, whatever size is passed in.
    m_width = std::max(1, width);
    m_height = std::max(2, height);
    m_input.resize(m_width, m_height);
}

void TerminalUi::key(const KeyEvent& key) {
    if (too_small()) kit_beep();
    else m_input.key(key);
}

void TerminalUi::mouse(const MouseEvent& mouse) {
    if (!too_small()) m_input.mouse(mouse);
}

const CellGrid& TerminalUi::render() {
    if (m_grid.width() != m_width || m_grid.height() != m_height) m_grid.resize(m_width, m_height);
    if (too_small()) {
        draw_size_notice(m_grid, k_min_width, k_min_height);
        return m_grid;
    }
    m_input.show_requested_rows();
    draw_screen(m_grid, m_input.menu());
    return m_grid;
}

}  // namespace cfy::kit::term
