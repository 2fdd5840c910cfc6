// The terminal drawn in the main window for manual and scripted dialling: twelve lines of
// forty columns showing what the modem sends, with the user's keys sent to the line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_term_manual = 4;  // terminal kinds: the title they show
inline constexpr int k_term_script = 5;
inline constexpr int k_term_waiting = 0;  // term_state
inline constexpr int k_term_accepted = 1;
inline constexpr int k_term_cancelled = 2;

inline constexpr int k_term_lines = 12;
inline constexpr int k_term_columns = 40;
inline constexpr std::size_t k_term_line_size = 42;  // 41 cells and the terminating zero

using TermLine = std::array<std::uint8_t, k_term_line_size>;

struct TerminalState {
    bool active = false;
    std::array<std::unique_ptr<TermLine>, k_term_lines> lines;  // a line that could not be had is null
    int cursor_line = 0;                                        // 0..11
    int cursor_column = 0;                                      // 0..40
    int kind = k_term_manual;
    bool term_ready = false;  // the accept-or-cancel line is shown
    int term_state = k_term_waiting;
    // Hides (false) and shows (true) the Control screen while the terminal covers it.
    std::function<void(bool shown)> control_screen;
};
[[nodiscard]] TerminalState& terminal_state();
void terminal_reset();  // tests

[[nodiscard]] bool term_active();
void term_open(int kind);
void term_close();
// Shows one byte at the cursor.
void term_put(std::uint8_t byte);
// A character event of the main window: accept, cancel, or a byte for the line.
void term_key(int key);
// An update event of the main window: erase, then draw the terminal if it is active.
void term_redraw();
// The bytes of line n as stored (the cursor mark included); empty when it has none.
[[nodiscard]] std::string term_line(int n);

}  // namespace cfy::screens
