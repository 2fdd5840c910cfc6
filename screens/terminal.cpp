/*
 * Keeps a small text screen in one shared TerminalState and draws it in the main window. Bytes go
 * through term_put, which stores them as cells in the cursor's line, wraps or scrolls, and redraws
 * the lines touched; term_key feeds it the user's keys and also sends them to the line. term_open
 * must come first, since both ignore input while the terminal is inactive, and term_close frees
 * the lines.
 */
#include "screens/terminal.h"

#include <algorithm>
#include <new>

#include "core/texts.h"
#include "diag/trace.h"
#include "link/comport.h"

namespace cfy::screens {

namespace {

constexpr int k_text_manual_title = 1322;
constexpr int k_text_script_title = 1323;
constexpr int k_text_accept_line = 1324;

constexpr int k_left_x = 8;
constexpr int k_title_y = 12;
constexpr int k_accept_y = 192;
constexpr int k_first_line_y = 36;
constexpr int k_line_height = 12;

constexpr std::uint8_t k_cr = 0x0D;
constexpr std::uint8_t k_lf = 0x0A;
constexpr std::uint8_t k_backspace = 0x08;
constexpr std::uint8_t k_delete = 0x7F;
constexpr std::uint8_t k_cr_mark = 0xAB;
constexpr std::uint8_t k_cursor = '_';

// Line bytes are the PC's 8-bit characters (0xAB is the CR mark); the kit draws UTF-8.
std::string to_utf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The byte value is taken as the character's code, so 0xAB becomes 0xC2 0xAB.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Null stands both for a number out of range and for a line that got no memory, so callers test
// the result.
TermLine* line_buffer(int n) {
    if (n < 0 || n >= k_term_lines) return nullptr;
    return terminal_state().lines[static_cast<std::size_t>(n)].get();
}

void draw_line(int n) { kit::kit_draw_text(k_left_x, k_line_height * n + k_first_line_y, to_utf8(term_line(n))); }

void draw_all() {
    const TerminalState& t = terminal_state();
    kit::kit_draw_text(k_left_x, k_title_y,
                       core::getString(t.kind == k_term_manual ? k_text_manual_title : k_text_script_title));
    if (t.term_ready) kit::kit_draw_text(k_left_x, k_accept_y, core::getString(k_text_accept_line));
    for (int n = 0; n < k_term_lines; ++n) draw_line(n);
}

// The column advances even when the line has no buffer, so wrapping still works. A control
// character begun at column 39 puts its second cell at 40 and the zero at 41, the last byte of the
// line.
void put_cell(std::uint8_t c) {
    TerminalState& t = terminal_state();
    if (TermLine* line = line_buffer(t.cursor_line)) {
        (*line)[static_cast<std::size_t>(t.cursor_column)] = c;
        (*line)[static_cast<std::size_t>(t.cursor_column) + 1] = 0;
    }
    ++t.cursor_column;
}

// The mark is an ordinary cell, but the column stays put, so the next put_cell overwrites it.
void put_cursor() {
    TerminalState& t = terminal_state();
    if (TermLine* line = line_buffer(t.cursor_line)) {
        (*line)[static_cast<std::size_t>(t.cursor_column)] = k_cursor;
        (*line)[static_cast<std::size_t>(t.cursor_column) + 1] = 0;
    }
}

void backspace() {
    TerminalState& t = terminal_state();
    if (t.cursor_column == 0) return;
    // The zero removes the cursor mark; term_put then writes a new mark over the deleted
    // character. At column 0 nothing happens, so the line above cannot be reached.
    if (TermLine* line = line_buffer(t.cursor_line)) (*line)[static_cast<std::size_t>(t.cursor_column)] = 0;
    --t.cursor_column;
}

void scroll() {
    TerminalState& t = terminal_state();
    // Moves the buffers rather than their text: the old top line becomes the bottom one and is
    // cleared for use.
    std::rotate(t.lines.begin(), t.lines.begin() + 1, t.lines.end());
    if (TermLine* bottom = t.lines.back().get()) bottom->fill(0);
    t.cursor_line = k_term_lines - 1;
    draw_all();
}

}  // namespace

TerminalState& terminal_state() {
    static TerminalState s;
    return s;
}

void terminal_reset() { terminal_state() = TerminalState{}; }

bool term_active() { return terminal_state().active; }

std::string term_line(int n) {
    const TermLine* line = line_buffer(n);
    if (!line) return {};
    std::string out;
    for (std::uint8_t c : *line) {
        if (c == 0) break;
        out += static_cast<char>(c);
    }
    return out;
}

void term_open(int kind) {
    TerminalState& t = terminal_state();
    if (t.active) return;
    t.cursor_line = 0;
    t.cursor_column = 0;
    t.kind = kind;
    for (int i = 0; i < k_term_lines; ++i) {
        auto& slot = t.lines[static_cast<std::size_t>(i)];
        // A failed allocation leaves a null slot and the terminal opens all the same, with that
        // line blank.
        slot.reset(new (std::nothrow) TermLine{});
        if (!slot) diag::trace_int("Out of Memory, i", i);
    }
    if (t.control_screen) t.control_screen(false);
    kit::kit_fill_rect(kit::kit_get_client_rect());
    put_cursor();
    draw_all();
    t.active = true;
    kit::kit_invalidate_main();
}

void term_close() {
    TerminalState& t = terminal_state();
    for (auto& line : t.lines) line.reset();
    // Clears the accept or cancel result, so it has to be read before closing. Active is cleared
    // before the redraw, which then only erases.
    t.term_state = k_term_waiting;
    t.active = false;
    term_redraw();
    kit::kit_invalidate_main();
    if (t.control_screen) t.control_screen(true);
}

void term_put(std::uint8_t byte) {
    TerminalState& t = terminal_state();
    if (!t.active) return;
    if (byte == k_lf) {
        // After a carriage return the column is 0, so the line feed of a CR LF pair is dropped.
        // One that arrives in mid-line ends the line.
        if (t.cursor_column == 0) return;
        byte = k_cr;
    }
    bool ended = false;
    if (byte == k_cr) {
        put_cell(k_cr_mark);
        ended = true;
    } else if (byte == k_backspace || byte == k_delete) {
        backspace();
    } else if (byte < 0x20) {
        put_cell('^');
        // Byte 0x03 is shown as ^C, since 0x03 + 0x40 is 0x43.
        put_cell(static_cast<std::uint8_t>(byte + 0x40));
    } else {
        put_cell(byte);
    }
    if (t.cursor_column < k_term_columns && !ended) put_cursor();
    draw_line(t.cursor_line);
    if (t.cursor_column < k_term_columns && !ended) return;
    const int previous = t.cursor_line;
    ++t.cursor_line;
    t.cursor_column = 0;
    if (t.cursor_line >= k_term_lines) scroll();
    put_cursor();
    for (int n = std::min(previous, t.cursor_line); n <= t.cursor_line; ++n) draw_line(n);
}

void term_key(int key) {
    TerminalState& t = terminal_state();
    if (!t.active) return;
    if (key == 1 || key == kit::k_key_accept) {
        // Only records the answer; the terminal stays open and the key is not sent.
        t.term_state = k_term_accepted;
    } else if (key == 3 || key == 24 || key == kit::k_key_cancel) {
        t.term_state = k_term_cancelled;
    } else if (key >= 255 || key < 0) {
        kit::kit_beep();
    } else {
        term_put(static_cast<std::uint8_t>(key));
        link::comwrite(static_cast<std::uint8_t>(key));
    }
}

void term_redraw() {
    kit::kit_fill_rect(kit::kit_get_client_rect());
    if (terminal_state().active) draw_all();
}

}  // namespace cfy::screens
