/*
 * Runs the kit on a curses screen. pump() drains waiting input into m_ui, paints if something
 * changed, and sleeps in poll() only when nothing was waiting. Input passes from get_wch() through
 * next_input() to read_one(), which makes events of it; the grid that m_ui renders goes back cell
 * by cell in paint(). A non-null m_screen means that curses is running, and pump(), paint() and
 * beep() do nothing without it. The resize handler only writes to a pipe, so the curses work it
 * calls for happens later, in take_resize().
 */
#include "platform/kit/terminal_backend.h"

// Makes curses.h declare the wide-character calls used below (get_wch, setcchar, mvadd_wch), so it
// has to stand before that include.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace cfy::kit {

namespace {

using term::Key;
using term::KeyEvent;
using term::Style;

// How long curses waits after an Esc byte for the rest of a key sequence before it reports Esc
// alone.
constexpr int k_escape_delay_ms = 25;
// Wake-ups in a row that promise input but bring none before the terminal counts as gone.
constexpr int k_lost_terminal_wakeups = 8;

// The resize signal reaches the waiting poll() through a pipe.
struct ResizeSignal {
    int read_fd = -1;
    int write_fd = -1;
    struct sigaction previous {};
};

ResizeSignal& resize_signal() {
    static ResizeSignal s;
    return s;
}

// Runs inside the signal: write() is allowed there, curses calls are not. errno is put back so
// that the interrupted code still sees its own error. When the pipe is full the write fails
// without harm, since the bytes already in it wake the poll().
void on_resize(int) {
    const int saved = errno;
    const char byte = 1;
    if (resize_signal().write_fd >= 0) (void)!write(resize_signal().write_fd, &byte, 1);
    errno = saved;
}

void install_resize_signal() {
    ResizeSignal& s = resize_signal();
    // Without a pipe the handler is not set, and SIGWINCH keeps the action it had.
    if (!platform::open_wake_pipe(s.read_fd, s.write_fd)) return;
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &s.previous);
}

void remove_resize_signal() {
    ResizeSignal& s = resize_signal();
    if (s.read_fd < 0) return;
    // The old action returns before the pipe is closed, so that a late signal cannot write to a
    // descriptor that is closed or already used for something else.
    sigaction(SIGWINCH, &s.previous, nullptr);
    close(s.read_fd);
    close(s.write_fd);
    s = ResizeSignal{};
}

// The terminal speaks UTF-8 whatever the locale says, so that the rules of the Control
// screen and the frames can be drawn.
void use_utf8_locale() {
    // Has to run before newterm(), because curses goes by the locale in force when it starts. The
    // user's own locale stays if its encoding is UTF-8.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The function keys, and Alt with them, in the xterm form, which not every terminal
// description lists: a terminal that calls itself a vt100 has F1 to F4 only, yet sends F10
// as an xterm does, and F10 is the way to the menus.
void define_missing_keys() {
    static const std::array<const char*, 12> plain_f = {"\033OP",   "\033OQ",   "\033OR",   "\033OS",
                                                        "\033[15~", "\033[17~", "\033[18~", "\033[19~",
                                                        "\033[20~", "\033[21~", "\033[23~", "\033[24~"};
    static const std::array<const char*, 12> alt_f = {"\033[1;3P",  "\033[1;3Q",  "\033[1;3R",  "\033[1;3S",
                                                      "\033[15;3~", "\033[17;3~", "\033[18;3~", "\033[19;3~",
                                                      "\033[20;3~", "\033[21;3~", "\033[23;3~", "\033[24;3~"};
    // Only sequences not yet bound are added, so what the terminal description says takes
    // precedence.
    for (std::size_t i = 0; i < plain_f.size(); ++i)
        if (key_defined(plain_f[i]) == 0) define_key(plain_f[i], KEY_F(1 + static_cast<int>(i)));
    // Alt+F1 to Alt+F12 are stored as function keys 49 to 60, which from_key_code() turns back:
    // "\033[21;3~" has index 9, becomes KEY_F(58) and comes out as Alt+F10.
    for (std::size_t i = 0; i < alt_f.size(); ++i)
        if (key_defined(alt_f[i]) == 0) define_key(alt_f[i], KEY_F(49 + static_cast<int>(i)));
    if (key_defined("\033[Z") == 0) define_key("\033[Z", KEY_BTAB);
}

struct StyleLook {
    short colour_pair;
    attr_t colour_attr;
};

// Colour pairs: 1 main, 2 menu, 3 highlight, 4 grayed menu, 5 dialog, 6 caption,
// 7 fields and buttons, 8 disabled.
StyleLook look(Style style) {
    switch (style) {
    case Style::main: return {1, A_NORMAL};
    case Style::menu_bar: return {2, A_NORMAL};
    case Style::menu_hot: return {3, A_BOLD};
    case Style::menu_grayed: return {4, A_NORMAL};
    case Style::dialog: return {5, A_NORMAL};
    case Style::frame: return {5, A_BOLD};
    case Style::caption: return {6, A_BOLD};
    case Style::button: return {7, A_NORMAL};
    case Style::focus: return {3, A_BOLD};
    case Style::edit: return {7, A_NORMAL};
    case Style::edit_selected: return {1, A_NORMAL};
    case Style::list: return {7, A_NORMAL};
    case Style::list_selected: return {3, A_NORMAL};
    case Style::list_caret: return {7, A_UNDERLINE | A_BOLD};
    case Style::list_caret_selected: return {3, A_UNDERLINE | A_BOLD};
    case Style::disabled: return {8, A_NORMAL};
    }
    return {1, A_NORMAL};
}

// The pair numbers are those that look() hands out, so the two must change together. start_color()
// has to come before the first init_pair().
void init_colours() {
    start_color();
    init_pair(1, COLOR_BLACK, COLOR_WHITE);
    init_pair(2, COLOR_BLACK, COLOR_CYAN);
    init_pair(3, COLOR_WHITE, COLOR_BLACK);
    init_pair(4, COLOR_BLUE, COLOR_CYAN);
    init_pair(5, COLOR_WHITE, COLOR_BLUE);
    init_pair(6, COLOR_YELLOW, COLOR_BLUE);
    init_pair(7, COLOR_BLACK, COLOR_CYAN);
    init_pair(8, COLOR_CYAN, COLOR_BLUE);
}

KeyEvent from_character(unsigned ch) {
    switch (ch) {
    case 9: return KeyEvent::of(Key::tab);
    case 10:
    case 13: return KeyEvent::of(Key::enter);
    case 8:
    case 127: return KeyEvent::of(Key::backspace);
    case 27: return KeyEvent::of(Key::escape);
    case 0: return KeyEvent{};
    default: break;
    }
    if (ch < 0x20) return KeyEvent::control(static_cast<char32_t>(ch));
    return KeyEvent::character(static_cast<char32_t>(ch));
}

KeyEvent from_key_code(unsigned code) {
    switch (code) {
    case KEY_UP: return KeyEvent::of(Key::up);
    case KEY_DOWN: return KeyEvent::of(Key::down);
    case KEY_LEFT: return KeyEvent::of(Key::left);
    case KEY_RIGHT: return KeyEvent::of(Key::right);
    case KEY_HOME: return KeyEvent::of(Key::home);
    case KEY_END: return KeyEvent::of(Key::end);
    case KEY_PPAGE: return KeyEvent::of(Key::page_up);
    case KEY_NPAGE: return KeyEvent::of(Key::page_down);
    case KEY_DC: return KeyEvent::of(Key::del);
    case KEY_BACKSPACE: return KeyEvent::of(Key::backspace);
    case KEY_ENTER: return KeyEvent::of(Key::enter);
    case KEY_BTAB: return KeyEvent::of(Key::backtab);
    default: break;
    }
    // n is the number of the function key. 13 to 24 are the shifted keys, so 15 is Shift+F3; 49 to
    // 60 are those with Alt; the numbers between and above give an empty event.
    const int n = static_cast<int>(code) - KEY_F0;
    if (code >= static_cast<unsigned>(KEY_F(1)) && code <= static_cast<unsigned>(KEY_F(63))) {
        if (n <= 12) return KeyEvent::function_key(n);
        if (n <= 24) {
            KeyEvent k = KeyEvent::function_key(n - 12);
            k.shift = true;
            return k;
        }
        if (n >= 49 && n <= 60) return KeyEvent::function_key(n - 48, true);
    }
    return KeyEvent{};
}

}  // namespace

// Without colour, reverse video marks what is selected and bold underlining where the
// keyboard is, so that a focused button never looks like a selected row.
unsigned mono_attributes(Style style) {
    constexpr attr_t keyboard = A_BOLD | A_UNDERLINE;
    switch (style) {
    case Style::menu_bar: return A_REVERSE;
    case Style::menu_hot: return A_BOLD;
    case Style::menu_grayed: return A_REVERSE | A_DIM;
    case Style::caption: return A_BOLD;
    case Style::focus: return keyboard;
    case Style::edit: return A_UNDERLINE;
    case Style::edit_selected: return A_REVERSE;
    case Style::list_selected: return A_REVERSE;
    case Style::list_caret: return keyboard;
    case Style::list_caret_selected: return A_REVERSE | keyboard;
    case Style::disabled: return A_DIM;
    case Style::main:
    case Style::dialog:
    case Style::frame:
    case Style::button:
    case Style::list: return A_NORMAL;
    }
    return A_NORMAL;
}

TerminalBackend::TerminalBackend() {
    // Keys come from one and the picture goes to the other, so both must be a terminal. The early
    // returns leave m_screen null, which ok() reports, and the backend uninstalled.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    use_utf8_locale();
    set_escdelay(k_escape_delay_ms);
    m_screen = newterm(nullptr, stdout, stdin);
    if (!m_screen) return;
    set_term(m_screen);
    // raw() delivers Ctrl+C and Ctrl+Z as characters instead of signals, and nonl() keeps Return
    // as 13. keypad() turns sequences into key codes. nodelay() makes get_wch() return ERR at once
    // when nothing waits, which is what ends the loop in drain_input().
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    define_missing_keys();
    mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    m_colours = has_colors();
    if (m_colours) init_colours();
    // Comes after newterm(), which may set a SIGWINCH handler of its own; the one set last is the
    // one that runs.
    install_resize_signal();
    m_ui.resize(COLS, LINES);
    // Comes last, so that the kit gets this backend only once curses and m_ui are ready.
    set_backend(this);
}

TerminalBackend::~TerminalBackend() {
    // If another backend has been installed since, it stays.
    if (backend() == this) set_backend(nullptr);
    stop_curses();
}

void TerminalBackend::stop_curses() {
    // Both terminated() and the destructor come here; the null pointer makes a second call do
    // nothing. endwin() must give the terminal back before delscreen() frees the screen.
    if (!m_screen) return;
    endwin();
    delscreen(m_screen);
    m_screen = nullptr;
    remove_resize_signal();
}

void TerminalBackend::beep() {
    if (m_screen) ::beep();
}

void TerminalBackend::terminated() {
    // std::exit() does not destroy objects on the stack, so the terminal is restored here and not
    // left to the destructor.
    stop_curses();
    std::fflush(nullptr);
    std::exit(kit_exit_status());
}

void TerminalBackend::pump(int timeout_ms) {
    if (!m_screen) return;
    // Input already waiting is handled and painted without a sleep. Otherwise a pending redraw is
    // painted before the wait, or it would stay unseen until the wait ends. A timeout of 0 never
    // waits; a negative one makes poll() wait without limit.
    const int handled = drain_input();
    if (handled == 0 && timeout_ms != 0) {
        paint();
        wait_for_input(timeout_ms);
        drain_input();
    }
    paint();
}

void TerminalBackend::wait_for_input(int timeout_ms) {
    // The terminal, the resize pipe and the termination signals' pipe (either pipe may be
    // missing: its entry is then ignored by poll).
    std::array<pollfd, 3> fds{};
    fds[0].fd = STDIN_FILENO;
    fds[0].events = POLLIN;
    fds[1].fd = resize_signal().read_fd;
    fds[1].events = POLLIN;
    fds[2].fd = platform::signal_wake_fd();
    fds[2].events = POLLIN;
    const int n = poll(fds.data(), fds.size(), timeout_ms);
    // 0 is a timeout and -1 usually a signal that broke off the poll(). Nothing is lost then: the
    // byte its handler wrote is still in the pipe and makes the next poll() return at once.
    if (n <= 0) return;
    if (fds[2].revents & POLLIN) platform::signal_wake_drain();
    if (fds[1].revents & POLLIN) take_resize();
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal has gone: end as a quit would.
        kit_terminate();
        return;
    }
    // drain_input() sets the count back to 0 with each input read, so the limit is reached only by
    // wake-ups in a row without any. A terminal at end of file stays readable yet gives no key,
    // and pump() would otherwise spin on it.
    if ((fds[0].revents & POLLIN) && ++m_idle_wakeups >= k_lost_terminal_wakeups) kit_terminate();
}

void TerminalBackend::take_resize() {
    // The pipe is emptied before the size is asked for. A signal that comes in between then leaves
    // a new byte and leads to another look; the other way round its byte could be thrown away with
    // the newer size unseen.
    platform::drain_wake_pipe(resize_signal().read_fd);
    winsize ws{};
    // A failed call or a size of 0 leaves curses at the size it had.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    m_ui.resize(COLS, LINES);
    // The terminal may have moved or cut its contents, so the next refresh() repaints the whole
    // screen instead of only the differences.
    clearok(curscr, TRUE);
    m_dirty = true;
}

int TerminalBackend::drain_input() {
    int handled = 0;
    // The conditions are tested anew for each input, since handling one may end the program's run;
    // what follows it then stays unread.
    while (m_screen && !kit_terminated() && read_one()) {
        ++handled;
        m_idle_wakeups = 0;
        m_dirty = true;
    }
    return handled;
}

int TerminalBackend::next_input(unsigned& ch) {
    // A stored kind is OK or KEY_CODE_YES, neither of them negative, because read_one() does not
    // store ERR; so -1 can stand for an empty slot.
    if (m_ahead_kind >= 0) {
        const int kind = m_ahead_kind;
        ch = m_ahead_ch;
        m_ahead_kind = -1;
        return kind;
    }
    wint_t w = 0;
    const int kind = get_wch(&w);
    ch = static_cast<unsigned>(w);
    return kind;
}

bool TerminalBackend::read_one() {
    unsigned ch = 0;
    const int kind = next_input(ch);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES && ch == KEY_MOUSE) {
        MEVENT ev{};
        // An input without use still counts as read: false would stop drain_input() with further
        // keys waiting.
        if (getmouse(&ev) != OK) return true;
        term::MouseEvent m;
        m.col = ev.x;
        m.row = ev.y;
        // A single click passes the whole chain and keeps the event's default kind; buttons and
        // movements not asked for are dropped.
        if (ev.bstate & BUTTON1_DOUBLE_CLICKED) m.kind = term::MouseKind::double_click;
        else if (ev.bstate & BUTTON4_PRESSED) m.kind = term::MouseKind::wheel_up;
        else if (ev.bstate & BUTTON5_PRESSED) m.kind = term::MouseKind::wheel_down;
        else if (!(ev.bstate & BUTTON1_CLICKED)) return true;
        m_ui.mouse(m);
        return true;
    }
    // curses has already changed COLS and LINES when it reports this key, so only m_ui has to
    // follow.
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
        m_ui.resize(COLS, LINES);
        return true;
    }
    KeyEvent key = kind == KEY_CODE_YES ? from_key_code(ch) : from_character(ch);
    if (key.key == Key::escape) {
        // Escape followed at once by another key is that key with Alt (ESCDELAY tells them
        // apart); anything else read here is kept for the next turn.
        unsigned next = 0;
        // The slot for a key read ahead is free at this point, since the first next_input() has
        // emptied it if it was in use. Esc followed at once by 'x' gives Alt+x; ERR means that Esc
        // was pressed alone.
        const int next_kind = next_input(next);
        if (next_kind != ERR) {
            KeyEvent alt = next_kind == KEY_CODE_YES ? from_key_code(next) : from_character(next);
            const bool mouse = next_kind == KEY_CODE_YES && (next == KEY_MOUSE || next == KEY_RESIZE);
            if (!mouse && alt.key != Key::none && alt.key != Key::escape) {
                alt.alt = true;
                key = alt;
            } else {
                // After Esc Esc the first goes out now and the second comes from the slot at the
                // next call, where it can still join with a key after it.
                m_ahead_kind = next_kind;
                m_ahead_ch = next;
            }
        }
    }
    if (key.key != Key::none) m_ui.key(key);
    return true;
}

void TerminalBackend::paint() {
    if (!m_screen || !m_dirty) return;
    // Cleared before render(), so that a redraw() asked for during the painting is kept for the
    // next call.
    m_dirty = false;
    const term::CellGrid& grid = m_ui.render();
    // The grid can be larger than the terminal, because m_ui keeps at least two rows even when
    // LINES is 1.
    for (int row = 0; row < grid.height() && row < LINES; ++row) {
        for (int col = 0; col < grid.width() && col < COLS; ++col) {
            const term::Cell& cell = grid.at(col, row);
            const StyleLook l = look(cell.style);
            attr_t attr = m_colours ? l.colour_attr : static_cast<attr_t>(mono_attributes(cell.style));
            if (cell.underline) attr |= A_UNDERLINE;
            const wchar_t text[2] = {static_cast<wchar_t>(cell.ch), L'\0'};
            cchar_t cc{};
            // Pair 0 is the terminal's own pair of colours, the only one used when there is no
            // colour.
            setcchar(&cc, text, attr, m_colours ? l.colour_pair : 0, nullptr);
            mvadd_wch(row, col, &cc);
        }
    }
    // Writing cells moves the cursor along, so it gets its place only after the last one.
    if (grid.cursor_shown()) {
        curs_set(1);
        move(grid.cursor_row(), grid.cursor_col());
    } else {
        curs_set(0);
    }
    // curses sends only the cells that differ from what the terminal shows, so filling the whole
    // grid each time causes little output.
    refresh();
}

}  // namespace cfy::kit
