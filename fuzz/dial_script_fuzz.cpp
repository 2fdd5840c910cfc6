// Modem control against a modem on the fake line whose answers come from the input: the
// dial script player, and the dialling and answering methods that read the modem's
// response lines. For a script, what the program sends must be exactly its translation
// (period a CR, semicolon nothing, caret and a character from 0x40 to 0x5F that control
// character, backslash and any character that character, anything else itself); the
// terminal's cursor stays on its twelve lines of forty columns; a method returns 0 or
// one of its error codes.
//
// Input: a method byte, a modem byte, the length of the script (or phone number), its
// bytes, then the modem's answers separated by 0xFF bytes: the first arrives at once,
// each further one after a CR the modem hears. The user accepts the terminal (Ctl-A),
// or presses Stop, once the line has been quiet for 15 s.
//   method (modulo 7): 0 the script played in an open terminal; 1 mdmscript; 2, 3, 4
//     Tone, Pulse, Mixed dialling; 5 answering; 6 manual dialling through a PBX
//   modem byte: bit 0 the modem echoes what it hears; bit 1 trace; bits 2 to 7 the
//     modem's delay in 100 ms steps
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "fuzz/support/fuzz_env.h"
#include "link/modem.h"
#include "link/progress.h"
#include "screens/terminal.h"

namespace cfy::fuzz {
namespace {

constexpr std::int64_t k_delay_step_ms = 100;

// The script's bytes on the line, from the table of script characters.
Bytes expected_line(const std::string& script) {
    Bytes out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(script[i]);
        const bool has_next = i + 1 < script.size();
        const auto next = has_next ? static_cast<std::uint8_t>(script[i + 1]) : std::uint8_t{0};
        if (c == '.') {
            out.push_back(0x0D);
        } else if (c == ';') {
        } else if (c == '^' && has_next && next >= 0x40 && next <= 0x5F) {
            out.push_back(static_cast<std::uint8_t>(next - 0x40));
            ++i;
        } else if (c == '\\' && has_next) {
            out.push_back(next);
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A modem that echoes (when asked) and answers each CR with the next scripted answer.
class ScriptedModem {
public:
    ScriptedModem(LinkFixture& fx, bool echo, std::int64_t delay_ms, std::deque<Bytes> answers)
        : m_fx(fx), m_echo(echo), m_delay_ms(delay_ms), m_answers(std::move(answers)) {
        fx.deliver(next_answer(), fx.clock.now_ms());
        fx.line->on_sent = [this](std::span<const std::uint8_t> bytes) { heard(bytes); };
    }
    ~ScriptedModem() { m_fx.line->on_sent = nullptr; }
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

private:
    Bytes next_answer() {
        if (m_answers.empty()) return {};
        Bytes answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer;
    }
    void heard(std::span<const std::uint8_t> bytes) {
        const std::int64_t at = m_fx.clock.now_ms() + m_delay_ms;
        if (m_echo) m_fx.deliver(bytes, at);
        for (std::uint8_t b : bytes)
            if (b == 0x0D) m_fx.deliver(next_answer(), at);
    }

    LinkFixture& m_fx;
    bool m_echo;
    std::int64_t m_delay_ms;
    std::deque<Bytes> m_answers;
};

std::deque<Bytes> split_answers(const Bytes& bytes) {
    std::deque<Bytes> answers(1);
    for (std::uint8_t b : bytes) {
        if (b == 0xFF) answers.emplace_back();
        else answers.back().push_back(b);
    }
    return answers;
}

// Ctl-A in the terminal while it is open, else Stop in the Modem Connection dialog.
void user_accepts_or_stops() {
    if (screens::term_active()) {
        screens::term_key(1);
        return;
    }
    link::LinkStatus& status = link::link_status();
    status.general_Status = link::StopRequest::stop;
    status.status_Setter = core::k_modem_connection_dialog;
}

bool known_result(int code) {
    for (int known : {0, 105, 117, 118, 130})
        if (code == known) return true;
    return false;
}

void check_terminal() {
    const screens::TerminalState& t = screens::terminal_state();
    expect(t.cursor_line >= 0 && t.cursor_line < screens::k_term_lines, "the terminal cursor left its lines");
    expect(t.cursor_column >= 0 && t.cursor_column <= screens::k_term_columns, "the terminal cursor left its columns");
    for (int n = 0; n < screens::k_term_lines; ++n)
        expect(screens::term_line(n).size() < screens::k_term_line_size, "a terminal line is longer than its buffer");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const int method = in.u8() % 7;
    const std::uint8_t modem = in.u8();
    const fuzz::Bytes script_bytes = in.take(in.u8());
    const std::string script(script_bytes.begin(), script_bytes.end());

    fuzz::LinkFixture fx;
    fuzz::TraceScope trace(modem & 0x02);
    fx.clock.press_stop = fuzz::user_accepts_or_stops;
    fuzz::ScriptedModem scripted(fx, modem & 0x01, (modem >> 2) * fuzz::k_delay_step_ms,
                                 fuzz::split_answers(in.rest()));

    core::Settings& s = core::settings();
    s.via = method == 6 ? link::k_via_pbx : link::k_via_modem;
    core::phone() = script;
    if (method == 0) {
        screens::terminal_state().term_ready = false;
        screens::term_open(screens::k_term_script);
        link::play_dial_script(script);
    } else {
        static constexpr int k_dial[] = {0,
                                         core::code(link::k_dial_script),
                                         core::code(link::k_dial_tone),
                                         core::code(link::k_dial_pulse),
                                         core::code(link::k_dial_mixed),
                                         core::code(link::k_dial_tone),
                                         core::code(link::k_dial_manual)};
        s.dial = static_cast<core::Dial>(k_dial[method]);
        if (method == 5) s.mode = core::k_mode_answer;
        int result = -1;
        const auto signal = fuzz::run_caught([&] { result = link::mdmconnect(); });
        if (!signal) fuzz::expect(fuzz::known_result(result), "modem control returned an unknown result");
        else
            fuzz::expect(signal->value.number() == 3 && diag::error_state().errorNo == 105,
                         "modem control unwound other than by a stop");
    }
    fuzz::check_terminal();
    if (method <= 1)
        fuzz::expect(fx.take_sent() == fuzz::expected_line(script), "the line did not carry the script's translation");
    return 0;
}
