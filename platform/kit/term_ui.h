// The terminal user interface without a terminal: input handling and the painted screen
// at a given size. The ncurses backend feeds it keys and copies its grid to the terminal;
// tests drive it directly and read the screen as text.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/term_draw.h"
#include "platform/kit/term_grid.h"
#include "platform/kit/term_input.h"

namespace cfy::kit::term {

inline constexpr int k_min_width = 80;
inline constexpr int k_min_height = 25;

class TerminalUi {
public:
    explicit TerminalUi(int width = k_min_width, int height = k_min_height) { resize(width, height); }
    void resize(int width, int height);
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    // Below the smallest size the screen shows only a notice that asks for more room, and
    // input is held back, since the user cannot see what a key would do.
    [[nodiscard]] bool too_small() const { return m_width < k_min_width || m_height < k_min_height; }
    void key(const KeyEvent& key);
    void mouse(const MouseEvent& mouse);
    [[nodiscard]] const MenuView& menu() const { return m_input.menu(); }
    // Paints the current state of the kit and returns the grid.
    const CellGrid& render();
    [[nodiscard]] std::vector<std::string> screen_text() { return render().lines(); }

private:
    int m_width = k_min_width;
    int m_height = k_min_height;
    InputHandler m_input;
    CellGrid m_grid;
};

}  // namespace cfy::kit::term
