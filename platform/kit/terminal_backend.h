// The kit's backend for people: ncurses on the process's terminal. Keys and mouse clicks
// become kit events through the terminal user interface, whose painted cell grid is copied
// to the terminal after input and whenever the kit asks for a redraw.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/model.h"
#include "platform/kit/term_ui.h"

struct screen;  // ncurses' SCREEN

namespace cfy::kit {

// The curses attributes (attr_t bits) that show a style on a terminal without colour.
[[nodiscard]] unsigned mono_attributes(term::Style style);

class TerminalBackend final : public Backend {
public:
    // Starts curses on the terminal and installs itself as the kit's backend. When there
    // is no usable terminal, ok() is false and nothing else has changed.
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    [[nodiscard]] bool ok() const { return m_screen != nullptr; }
    [[nodiscard]] std::vector<std::string> screen_text() { return m_ui.screen_text(); }

    void pump(int timeout_ms) override;
    void beep() override;
    void redraw() override { m_dirty = true; }
    [[nodiscard]] int text_width(std::string_view text) override { return kit_text_width(text); }
    // Leaves the terminal as it was and ends the process.
    [[noreturn]] void terminated() override;

private:
    int drain_input();             // handles everything pending; returns how many inputs there were
    bool read_one();               // one key or mouse event, false when none is pending
    int next_input(unsigned& ch);  // what get_wch gives, the key read ahead first
    void wait_for_input(int timeout_ms);
    void take_resize();
    void paint();
    void stop_curses();

    ::screen* m_screen = nullptr;
    term::TerminalUi m_ui;
    bool m_dirty = true;
    bool m_colours = false;
    int m_idle_wakeups = 0;  // wake-ups for input that brought none: the terminal is gone
    int m_ahead_kind = -1;   // a key read after Esc that was not Alt with it (-1: none)
    unsigned m_ahead_ch = 0;
};

}  // namespace cfy::kit
