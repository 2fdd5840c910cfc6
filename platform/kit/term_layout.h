// Where things are on the terminal, and which control has the keyboard: the rules that
// drawing and input share. Dialog units map to cells at 4 x 8; the menu bar is row 0 and
// dialogs are placed relative to the main window below it, moved in where they would not fit.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/model.h"
#include "platform/kit/term_grid.h"
#include "platform/kit/term_text.h"
#include "resources/resources.h"

namespace cfy::kit::term {

inline constexpr int k_unit_x = 4;    // dialog units a cell wide
inline constexpr int k_unit_y = 8;    // dialog units a cell high
inline constexpr int k_pixel_x = 8;   // main-window pixels a cell wide
inline constexpr int k_pixel_y = 12;  // main-window pixels a cell high
inline constexpr int k_main_top = 1;  // first row of the main window

[[nodiscard]] CellRect dialog_frame(const resources::DialogTemplate& tmpl, int screen_width, int screen_height);
[[nodiscard]] CellRect dialog_client(const CellRect& frame);
// The cells of a control, cut to the dialog's client area.
[[nodiscard]] CellRect control_rect(const CellRect& client, const resources::ControlTemplate& control);

// ---- menu bar
struct TitleSpot {
    int index = 0;  // into the menu bar
    int col = 0;
    int width = 0;
    Label label;
};
[[nodiscard]] std::vector<TitleSpot> title_spots(int screen_width);
// Item rows of a drop-down start one row below the frame's top.
[[nodiscard]] CellRect dropdown_rect(const TitleSpot& spot, int screen_width, int screen_height);
[[nodiscard]] std::string accelerator_text(int command);               // "Alt+F4", or empty
[[nodiscard]] bool menu_item_usable(const resources::MenuItem& item);  // not a separator, enabled

// ---- dialogs and their focus
[[nodiscard]] Dialog* top_dialog();  // the top open dialog, nullptr when none
[[nodiscard]] bool focusable(const ControlState& control);
// The focused control's index: the stored one while it can take the focus, else the next
// one that can, else -1.
[[nodiscard]] int effective_focus(const Dialog& dialog);
// Index of the control that Enter presses when the focus is not on a button: the default
// push button, else button 1 ("OK"); -1 when there is none that can be pressed.
[[nodiscard]] int default_button(const Dialog& dialog);
[[nodiscard]] bool is_button(const ControlState& control);

// ---- list boxes and edit fields
[[nodiscard]] int effective_caret(const ControlState& list);  // the caret row, else the first selected, else 0
[[nodiscard]] bool list_scrolls(const ControlState& list, const CellRect& rect);
[[nodiscard]] int edit_cursor(const ControlState& edit);  // in units, within the text
[[nodiscard]] int edit_offset(const ControlState& edit, int width_cells, bool focused);

}  // namespace cfy::kit::term
