#include "link/modem.h"

#include <cctype>
#include <cstdlib>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/trace.h"
#include "link/comport.h"
#include "link/link_screen.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/cformat.h"
#include "platform/clock.h"
#include "platform/kit/kit.h"

namespace cfy::link {

namespace {

constexpr const char* k_module = "modem";
// The source lines that the trace names, fixed so that a record keeps its number.
constexpr int k_line_dial_result = 189;
constexpr int k_line_connect_entry = 239;
constexpr int k_text_looking = 1302;
constexpr int k_text_dialing = 1320;
constexpr int k_text_modem_error = 1321;

using core::k_cancelled;
using core::k_error_response;
using core::k_not_answering;
using core::k_not_responding;
using core::k_not_supported;

constexpr std::uint8_t k_cr = 0x0D;

bool answer_mode() { return core::settings().mode == core::k_mode_answer; }

bool modem_ready(const std::string& line) { return line == "0" || line == "OK"; }

// Reads response lines until the modem says it is ready: 0, or 117 on silence.
int await_ready() {
    std::string line;
    // Lines that do not mean ready are skipped. For CR LF OK CR, the first CR ends an empty line,
    // the LF is dropped and OK ends the loop.
    do {
        if (!mdmline(line, k_modem_byte_ticks)) return k_not_responding;
    } while (!modem_ready(line));
    return 0;
}

const char* dial_prefix(core::Dial dial) {
    switch (dial) {
    case k_dial_tone: return "ATDT";
    case k_dial_pulse: return "ATDP";
    default: return "ATD";
    }
}

// Waits for a connect result after the dial command: 0, 105 or 130.
int await_connect() {
    platform::Clock& clock = platform::clock();
    // This long limit, 2400 ticks or about 132 s, holds only until the first byte; each byte then
    // sets a new one of 40 ticks, about 2.2 s.
    std::int64_t deadline = clock.now_ms() + platform::ticks_to_ms(k_dial_timeout_ticks);
    std::string line;
    for (;;) {
        if (poll_Status(k_poll_dialling) != 0) return k_cancelled;
        const int b = getbyte(k_dial_poll_ticks);
        if (b < 0) {
            if (clock.now_ms() >= deadline) return k_not_answering;
            continue;
        }
        // A modem that has begun to answer must finish soon: a failure code then silence.
        deadline = clock.now_ms() + platform::ticks_to_ms(k_modem_byte_ticks);
        if (b >= 0x20) line += static_cast<char>(b);
        if (b != k_cr && line.size() < k_response_line_max) continue;
        if (modem_connected_result(line)) return 0;
        // A result that is no connection, such as BUSY, is not returned at once: the line is
        // dropped, and the silence after it ends the wait with 130.
        line.clear();
    }
}

// Shows a byte on the dialling terminal.
void show_byte(std::uint8_t b) { on_screen(&LinkScreen::terminal_put, b); }

void send_shown(std::uint8_t b) {
    comwrite(b);
    show_byte(b);
}

// Shows what the line brings until `ticks` pass with nothing.
void show_incoming(int ticks) {
    for (int b = getbyte(ticks); b >= 0; b = getbyte(ticks)) show_byte(static_cast<std::uint8_t>(b));
}

TerminalAnswer terminal_answer() {
    const LinkScreen& screen = link_screen();
    return screen.terminal_answer ? screen.terminal_answer() : TerminalAnswer::closed;
}

bool answered(TerminalAnswer answer) {
    return answer == TerminalAnswer::accepted || answer == TerminalAnswer::cancelled;
}

// The terminal wait of manual and script dialling: the user accepts (0) or cancels (105).
int await_user() {
    platform::Clock& clock = platform::clock();
    for (TerminalAnswer answer = terminal_answer(); !answered(answer); answer = terminal_answer()) {
        if (kit::kit_terminated() || answer == TerminalAnswer::closed) return k_cancelled;
        kit::kit_process_events();
        while (comcount() > 0) show_byte(static_cast<std::uint8_t>(comread()));
        // Asked again because the events just handled may have brought the answer; otherwise it
        // would wait for the next byte or the end of the poll slice.
        if (answered(terminal_answer())) break;
        (void)comwait(clock.now_ms() + k_poll_slice_ms);
    }
    // Asks afresh, since after the break above the loop's own variable still holds the older
    // answer.
    return terminal_answer() == TerminalAnswer::accepted ? 0 : k_cancelled;
}

}  // namespace

int modem_ring_count() {
    const char* text = std::getenv("NVRINGS");
    if (!text) return 1;
    const long rings = std::strtol(text, nullptr, 10);
    // Text that is not a number reads as 0 and so gives 1; 12 gives 9.
    return rings < 1 ? 1 : rings > 9 ? 9 : static_cast<int>(rings);
}

bool modem_connected_result(std::string_view line) {
    static constexpr std::string_view k_codes[] = {"1", "5", "10", "11", "12", "14"};
    // Numeric codes must match the whole line, so 13 does not pass for 1. Word results are matched
    // by their start, because a speed may follow, as in CONNECT 9600.
    for (std::string_view code : k_codes)
        if (line == code) return true;
    return line.substr(0, 7) == "CONNECT";
}

void mdmsend(std::string_view text) {
    for (char c : text) comwrite(static_cast<std::uint8_t>(c));
    comflush();
}

void mdmdrain(int ticks) {
    for (int b = getbyte(ticks); b > 0; b = getbyte(ticks)) {}
}

bool mdmline(std::string& line, int ticks) {
    line.clear();
    for (;;) {
        const int b = getbyte(ticks);
        // The time limit is per byte, not per line, and on a timeout `line` keeps the part that
        // came.
        if (b < 0) return false;
        if (b == k_cr) return true;
        if (b < 0x20) continue;
        line += static_cast<char>(b);
        // A longer line is handed over in pieces: the rest stays unread for the next call.
        if (line.size() >= k_response_line_max) return true;
    }
}

void mdminit() {
    // An empty NVMODEM counts as unset: a bare CR would leave the modem silent.
    if (const char* setup = std::getenv("NVMODEM"); setup && *setup) {
        std::string command(setup);
        for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        mdmsend(command + "\r");
        // The user's setup replaces both commands below, so NVRINGS has no effect when NVMODEM is
        // set.
        return;
    }
    const int rings = modem_ring_count();
    // The reply to this first AT is drained, so that the ready line await_ready sees belongs to
    // the setup command.
    mdmsend("AT\r");
    mdmdrain(k_modem_byte_ticks);
    // V0 asks for numeric results, which is why a lone 0 counts as ready. S0 is the number of
    // rings before the modem picks up; 0 turns that off when calling out.
    if (answer_mode()) mdmsend(cformat("ATE0V0X0Q0S0=%d\r", {rings}));
    else mdmsend("ATE0V0X0Q0S0=0\r");
}

void mdmerror(int code) {
    // Must come first: the text shown below is read from the error state after this call.
    diag::local_error(code);
    const std::string text = diag::error_state().error_Text;
    kit::kit_beep();
    conndlg_line(3, text);
    on_screen(&LinkScreen::error_box, cformat(core::getString(k_text_modem_error), {code, text}));
}

int mdmdial() {
    conndlg_open();
    conndlg_line(1, core::getString(k_text_looking));
    mdminit();
    int result = await_ready();
    const std::string& number = core::phone();
    const std::string command = dial_prefix(core::settings().dial) + number;
    // The dial command has a fixed room; a number that does not fit is never cut short.
    if (result == 0 && command.size() > k_dial_command_max) result = k_error_response;
    if (result == 0) {
        mdmdrain(k_byte_timeout_ticks);
        conndlg_line(1, core::getString(k_text_dialing));
        conndlg_line(2, number);
        mdmsend(command + "\r");
        result = await_connect();
    }
    if (result != 0) mdmerror(result);
    diag::trace_function(k_module, k_line_dial_result, result);
    return result;
}

int mdmanswer() {
    mdminit();
    // 0 means that the modem is set up, not that a call has come in.
    return await_ready();
}

int mdmmanual() {
    on_screen(&LinkScreen::open_terminal, false);
    const core::Via via = core::settings().via;
    if (via == k_via_meridian || via == k_via_pbx) play_dial_script("\r");
    return await_user();
}

int mdmscript() {
    on_screen(&LinkScreen::open_terminal, true);
    play_dial_script(core::phone());
    on_screen(&LinkScreen::terminal_ready);
    return await_user();
}

void play_dial_script(std::string_view script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Lets the other side finish before the next character goes out: once something is
        // waiting, the script pauses until 40 ticks pass in silence.
        if (comcount() > 0) show_incoming(k_modem_byte_ticks);
        const auto c = static_cast<std::uint8_t>(script[i]);
        const bool has_next = i + 1 < script.size();
        const auto next = has_next ? static_cast<std::uint8_t>(script[i + 1]) : std::uint8_t{0};
        if (c == '.') {
            send_shown(k_cr);
            show_incoming(k_modem_byte_ticks);
        } else if (c == ';') {
            show_incoming(k_modem_byte_ticks);
        } else if (c == '^' && has_next && next >= 0x40 && next <= 0x5F) {
            // The pair ^M sends 0x4D - 0x40 = 0x0D, a CR, but is shown as typed. A lower-case ^m
            // is outside the range, so both characters are sent as they are.
            comwrite(static_cast<std::uint8_t>(next - 0x40));
            show_byte('^');
            show_byte(next);
            ++i;
        } else if (c == '\\' && has_next) {
            // The backslash takes away a special meaning: \. sends a dot, where a bare dot sends
            // CR and waits for the reply.
            send_shown(next);
            ++i;
        } else {
            send_shown(c);  // a caret or backslash at the end goes as it is
        }
    }
    comflush();
}

int mdmconnect() {
    diag::trace_function(k_module, k_line_connect_entry, 0);
    if (answer_mode()) return mdmanswer();
    switch (core::settings().dial) {
    case k_dial_tone:
    case k_dial_pulse:
    case k_dial_mixed: return mdmdial();
    case k_dial_manual: return mdmmanual();
    case k_dial_script: return mdmscript();
    default: return k_not_supported;
    }
}

constexpr int k_escape_guard_ticks = 20;

int mdmhangup() {
    const core::Settings& s = core::settings();
    if (s.via == core::k_via_direct) return 0;
    const bool dialled = s.dial == k_dial_tone || s.dial == k_dial_pulse || s.dial == k_dial_mixed;
    // In Answer mode the modem was set up by mdminit whatever the dial setting says, so it is hung
    // up even when that setting is manual or script.
    if (!dialled && !answer_mode()) return 0;
    // A Hayes modem takes "+++" only with a second of silence before and after it (S12);
    // 20 ticks is 1.1 s, so the escape works with a modem left at its factory settings.
    mdmdrain(k_escape_guard_ticks);
    mdmsend("+++");
    mdmdrain(k_escape_guard_ticks);
    // No CR may follow the escape, and this command waits for the second guard: before that the
    // modem would take it as data for the remote.
    mdmsend("ATHZS0=0\r");
    mdmdrain(60);
    return 0;
}

bool mdmreported(int code) { return code == k_not_responding || code == k_error_response || code == k_not_answering; }

}  // namespace cfy::link
