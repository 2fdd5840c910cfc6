/*
 * Keeps the screen as one row-major array of cells that is painted into and then read back. Every
 * write ends in put(), which drops cells outside the grid and replaces unprintable characters, so
 * painters may pass rectangles that overlap the edges. resize() has to run first, since a new grid
 * has no cells and ignores all painting.
 */
#include "platform/kit/term_grid.h"

#include <algorithm>

#include "platform/kit/term_text.h"

namespace cfy::kit::term {

void CellGrid::resize(int width, int height) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    // Blanks every cell even when the size stays the same, so the screen must be painted again
    // afterwards.
    m_cells.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), Cell{});
    hide_cursor();
}

void CellGrid::put(int col, int row, char32_t ch, Style style, bool underline) {
    if (col < 0 || row < 0 || col >= m_width || row >= m_height) return;
    Cell& c =
        m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(col)];
    c.ch = printable(ch) ? ch : U'?';
    c.style = style;
    c.underline = underline;
}

void CellGrid::fill(const CellRect& rect, Style style, char32_t ch) {
    for (int r = rect.row; r < rect.bottom(); ++r)
        for (int c = rect.col; c < rect.right(); ++c) put(c, r, ch, style);
}

// Glyphs that fall off the grid are counted too, so the result is the advance in columns, not the
// number of visible glyphs.
int CellGrid::text(int col, int row, std::u32string_view glyphs, Style style, int max_cells) {
    int n = 0;
    for (char32_t g : glyphs) {
        if (n >= max_cells) break;
        put(col + n, row, g, style);
        ++n;
    }
    return n;
}

void CellGrid::frame(const CellRect& rect, Style style) {
    if (rect.width < 2 || rect.height < 2) return;
    const int r0 = rect.row;
    const int r1 = rect.bottom() - 1;
    const int c0 = rect.col;
    const int c1 = rect.right() - 1;
    for (int c = c0 + 1; c < c1; ++c) {
        put(c, r0, U'─', style);
        put(c, r1, U'─', style);
    }
    for (int r = r0 + 1; r < r1; ++r) {
        put(c0, r, U'│', style);
        put(c1, r, U'│', style);
    }
    put(c0, r0, U'┌', style);
    put(c1, r0, U'┐', style);
    put(c0, r1, U'└', style);
    put(c1, r1, U'┘', style);
}

const Cell& CellGrid::at(int col, int row) const {
    // Shared blank for positions off the grid; line() of a row that does not exist therefore gives
    // m_width spaces.
    static const Cell outside{};
    if (col < 0 || row < 0 || col >= m_width || row >= m_height) return outside;
    return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(col)];
}

std::string CellGrid::line(int row) const {
    std::string out;
    for (int c = 0; c < m_width; ++c) out += utf8(at(c, row).ch);
    return out;
}

std::vector<std::string> CellGrid::lines() const {
    std::vector<std::string> out;
    for (int r = 0; r < m_height; ++r) out.push_back(line(r));
    return out;
}

}  // namespace cfy::kit::term
