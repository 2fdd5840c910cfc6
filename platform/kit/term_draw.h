// Paints the kit's model (main window, open dialogs, menu bar and an open drop-down) into a
// cell grid. Reads the model only; what the keyboard has open comes in as a MenuView.
#pragma once

#include "platform/kit/term_grid.h"

namespace cfy::kit::term {

struct MenuView {
    bool open = false;
    int title = -1;  // index into the menu bar
    int item = -1;   // highlighted item of the open drop-down, -1 for none
};

// Paints the whole screen at the grid's size and places the cursor.
void draw_screen(CellGrid& grid, const MenuView& menu);
// Paints, instead of the screen, a notice that the terminal is smaller than width x height.
void draw_size_notice(CellGrid& grid, int width, int height);

}  // namespace cfy::kit::term
