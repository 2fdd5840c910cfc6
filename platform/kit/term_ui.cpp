#include "platform/kit/term_ui.h"

#include <algorithm>

namespace cfy::kit::term {

void TerminalUi::resize(int width, int height) {
    m_width = std::max(1, width);
    m_height = std::max(2, height);
    m_input.resize(m_width, m_height);
}

const CellGrid& TerminalUi::render() {
    if (m_grid.width() != m_width || m_grid.height() != m_height) m_grid.resize(m_width, m_height);
    draw_screen(m_grid, m_input.menu());
    return m_grid;
}

}  // namespace cfy::kit::term
