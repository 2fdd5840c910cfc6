// A screen of character cells that the terminal's drawing code paints into; the ncurses
// backend copies it to the terminal, and tests read it back as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::kit::term {

// What a cell is part of; the backend chooses colours or attributes for each.
enum class Style : std::uint8_t {
    main,  // the main window
    menu_bar,
    menu_hot,  // the open title or the highlighted item
    menu_grayed,
    dialog,
    frame,
    caption,
    button,
    focus,  // the control that has the focus
    edit,
    edit_selected,  // the selected text of the focused edit field
    list,
    list_selected,
    list_caret,  // the caret row of a focused list
    list_caret_selected,
    disabled,
};

struct Cell {
    char32_t ch = U' ';
    Style style = Style::main;
    bool underline = false;  // the '&' key of a label
    bool operator==(const Cell&) const = default;
};

struct CellRect {
    int col = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool contains(int c, int r) const {
        return c >= col && c < col + width && r >= row && r < row + height;
    }
    [[nodiscard]] int right() const { return col + width; }    // one past the last column
    [[nodiscard]] int bottom() const { return row + height; }  // one past the last row
    bool operator==(const CellRect&) const = default;
};

class CellGrid {
public:
    void resize(int width, int height);
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }

    void fill(const CellRect& rect, Style style, char32_t ch = U' ');
    void put(int col, int row, char32_t ch, Style style, bool underline = false);
    // Writes glyphs from `col` on, at most `max_cells` of them; returns how many were written.
    int text(int col, int row, std::u32string_view glyphs, Style style, int max_cells);
    // Lines and corners of a frame around `rect` (inside its outer cells).
    void frame(const CellRect& rect, Style style);

    [[nodiscard]] const Cell& at(int col, int row) const;
    [[nodiscard]] std::string line(int row) const;  // UTF-8
    [[nodiscard]] std::vector<std::string> lines() const;

    void set_cursor(int col, int row) {
        m_cursor_col = col;
        m_cursor_row = row;
    }
    void hide_cursor() { m_cursor_col = m_cursor_row = -1; }
    [[nodiscard]] bool cursor_shown() const { return m_cursor_col >= 0 && m_cursor_row >= 0; }
    [[nodiscard]] int cursor_col() const { return m_cursor_col; }
    [[nodiscard]] int cursor_row() const { return m_cursor_row; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Cell> m_cells;
    int m_cursor_col = -1;
    int m_cursor_row = -1;
};

}  // namespace cfy::kit::term
