// The dial script player against a modem on the fake line: the script and the modem's
// answers come from the input. What the program sends must be exactly the script's
// translation (period a CR, semicolon nothing, caret and a character from 0x40 to 0x5F
// that control character, backslash and any character that character, anything else
// itself), and the terminal's cursor stays on its twelve lines of forty columns.
//
// Input: a modem byte, the script's length, the script, then the modem's answers
// separated by 0xFF bytes: the first arrives as the script starts, each further one
// after a CR the modem hears.
//   modem byte: bit 0 the modem echoes what it hears; bit 1 dial through mdmscript
//   (the script as the phone text, accepted with Ctl-A once the line is quiet) instead
//   of playing it in an open terminal; bit 2 trace; bits 3 to 7 the modem's delay in
//   100 ms steps.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz/support/fuzz_env.h"
#include "link/modem.h"
#include "link/terminal.h"
#include "screens/settings.h"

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

void check_terminal() {
    const link::TerminalState& t = link::terminal_state();
    expect(t.cursor_line >= 0 && t.cursor_line < link::k_term_lines, "the terminal cursor left its lines");
    expect(t.cursor_column >= 0 && t.cursor_column <= link::k_term_columns, "the terminal cursor left its columns");
    for (int n = 0; n < link::k_term_lines; ++n)
        expect(link::term_line(n).size() < link::k_term_line_size, "a terminal line is longer than its buffer");
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    fuzz::ByteReader in({data, size});
    const std::uint8_t modem = in.u8();
    const fuzz::Bytes script_bytes = in.take(in.u8());
    const std::string script(script_bytes.begin(), script_bytes.end());

    fuzz::LinkFixture fx;
    fuzz::TraceScope trace(modem & 0x04);
    screens::settings().via = link::k_via_modem;
    screens::settings().dial = link::k_dial_script;
    fx.clock.press_stop = [] {
        if (link::term_active()) link::term_key(1);  // Ctl-A
    };
    fuzz::ScriptedModem scripted(fx, modem & 0x01, (modem >> 3) * fuzz::k_delay_step_ms, fuzz::split_answers(in.rest()));

    if (modem & 0x02) {
        screens::phone() = script;
        fuzz::expect(link::mdmconnect() == 0, "an accepted script dialling did not connect");
    } else {
        link::terminal_state().term_ready = false;
        link::term_open(link::k_term_script);
        link::play_dial_script(script);
    }
    fuzz::check_terminal();
    fuzz::expect(fx.take_sent() == fuzz::expected_line(script), "the line did not carry the script's translation");
    return 0;
}
