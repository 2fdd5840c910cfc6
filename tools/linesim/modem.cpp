/*
 * Simulates a modem as a state machine on m_phase, driven by bytes from the computer, timer ticks,
 * control commands and news of the far end. In the command phases bytes build up command lines,
 * which execute walks with a Cursor. Dialling and answering only set a deadline; a later tick
 * settles the call. In data mode the bytes go through the escape detector towards the line
 * instead. Replies and line data collect in two buffers that the take functions empty.
 * next_deadline tells when tick next has work, so the two must follow the same conditions.
 */
#include "tools/linesim/modem.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace linesim {

namespace {

constexpr std::string_view k_identity = "LINESIM";
constexpr std::string_view k_dial_characters = "0123456789ABCD*#TPRW@! -()";
constexpr int k_highest_register_value = 255;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Reads one command line: letters, their numbers, and what is left for a dial string.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    // Skips spaces before it looks for the end, which lets commands be spaced apart, as in "E0
    // V1".
    [[nodiscard]] bool done() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') {
            ++m_at;
        }
        return m_at >= m_text.size();
    }
    // Reads without checking for the end, so done must have returned false just before.
    [[nodiscard]] char next() { return upper(m_text[m_at++]); }
    [[nodiscard]] bool accept(char wanted) {
        if (m_at < m_text.size() && m_text[m_at] == wanted) {
            ++m_at;
            return true;
        }
        return false;
    }
    // The number after a command letter; no digits mean 0. nullopt when above `highest`.
    [[nodiscard]] std::optional<int> number(int highest) {
        const int value = digits(highest).value_or(0);
        return value <= highest ? std::optional<int>(value) : std::nullopt;
    }
    // Like number, but at least one digit is required.
    [[nodiscard]] std::optional<int> required_number(int highest) {
        const auto value = digits(highest);
        return value && *value <= highest ? value : std::nullopt;
    }
    [[nodiscard]] std::string_view rest() const { return m_text.substr(m_at); }

private:
    // The digits at the cursor, capped at highest + 1 so that long runs cannot overflow.
    std::optional<int> digits(int highest) {
        std::optional<int> value;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            // With highest 1, the text "27" gives 2, then min(27, 2) = 2, which the callers reject
            // as above 1. Once over the limit the value stays over it, and the remaining digits
            // are still consumed.
            value = std::min(value.value_or(0) * 10 + (m_text[m_at] - '0'), highest + 1);
            ++m_at;
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Sn=v and Sn?; false for a bad register, value or form.
bool apply_register(Cursor& cursor, ModemProfile& profile, std::string& to_dte) {
    // Registers 0 to 99 exist. The digits are required, so "S=5" is an error and does not quietly
    // set register 0.
    const auto index = cursor.required_number(static_cast<int>(ModemProfile::k_register_count) - 1);
    if (!index) {
        return false;
    }
    auto& value = profile.s[static_cast<std::size_t>(*index)];
    if (cursor.accept('=')) {
        // A missing value counts as 0, so "S0=" stores 0; "S0=300" is refused and leaves the
        // register as it was.
        const auto wanted = cursor.number(k_highest_register_value);
        if (!wanted) {
            return false;
        }
        value = static_cast<std::uint8_t>(*wanted);
        return true;
    }
    if (cursor.accept('?')) {
        char text[4];
        std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(value));
        to_dte += format_info(text, profile);
        return true;
    }
    return false;
}

// The &-commands: &F restores the factory settings; the others are accepted and change
// nothing here.
bool apply_ampersand(Cursor& cursor, ModemProfile& profile) {
    if (cursor.done()) {
        return false;
    }
    const char letter = cursor.next();
    // The number is consumed before the letter is looked at, so "&F1" restores the factory
    // settings just as "&F" does.
    if (!cursor.number(9)) {
        return false;
    }
    if (letter == 'F') {
        profile = ModemProfile{};
        return true;
    }
    return std::string_view("CDKQSWY").find(letter) != std::string_view::npos;
}

// Commands that only change settings or print information; false for an unknown letter
// or a value out of range.
bool apply_setting(char letter, Cursor& cursor, ModemProfile& profile, std::string& to_dte) {
    switch (letter) {
    case 'S': return apply_register(cursor, profile, to_dte);
    case '&': return apply_ampersand(cursor, profile);
    default: break;
    }
    // A bare letter means 0, so "E" turns the echo off. A number above 1 leaves the field
    // untouched and makes the line fail.
    const auto flag = [&](bool& field) {
        const auto value = cursor.number(1);
        if (value) {
            field = *value == 1;
        }
        return value.has_value();
    };
    switch (letter) {
    case 'E': return flag(profile.echo);
    case 'Q': return flag(profile.quiet);
    case 'V': return flag(profile.verbose);
    case 'X': {
        const auto value = cursor.number(ModemProfile::k_highest_result_set);
        if (value) {
            profile.result_set = *value;
        }
        return value.has_value();
    }
    case 'B': return cursor.number(1).has_value();  // line standard
    case 'L':                                       // speaker volume
    case 'M': return cursor.number(3).has_value();  // speaker on or off
    case 'I':
        if (!cursor.number(9)) {
            return false;
        }
        to_dte += format_info(k_identity, profile);
        return true;
    default: return false;
    }
}

}  // namespace

Modem::Modem(const ModemConfig& config, TimePoint now) : m_config(config), m_next_call(now) {}

void Modem::from_dte(std::span<const std::uint8_t> bytes, TimePoint now) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        switch (m_phase) {
        // The detector gets all the remaining bytes at once. The phase is looked up again for each
        // byte before that, because a command line may go online halfway through the buffer: what
        // follows the end of an "O" command is already data.
        case ModemPhase::online: m_escape.feed(bytes.subspan(i), now, m_profile, m_to_line); return;
        case ModemPhase::dialing:
        case ModemPhase::answering:
            // A key abandons the call; a line feed trailing the command's CR does not.
            if (bytes[i] != m_profile.s[s_line_feed]) {
                fail_call(Result::no_carrier, now);
            }
            break;
        case ModemPhase::command:
        case ModemPhase::online_command: take_command_byte(bytes[i], now); break;
        }
    }
}

void Modem::take_command_byte(std::uint8_t byte, TimePoint now) {
    // Echoing comes before the byte is interpreted, so the echo precedes any result, and the byte
    // that completes an "E0" line is still echoed.
    if (m_profile.echo) {
        m_to_dte += static_cast<char>(byte);
    }
    if (const auto line = m_reader.feed(byte, m_profile)) {
        execute(*line, now);
    }
}

bool Modem::connected() const { return m_phase == ModemPhase::online || m_phase == ModemPhase::online_command; }

void Modem::execute(const CommandLine& line, TimePoint now) {
    if (line.too_long) {
        result(Result::error);
        return;
    }
    Cursor cursor(line.body);
    // Commands run from left to right and take effect at once; an error further along does not
    // undo them. A, D and O end the line and produce their own result, now or when the call is
    // settled. Leaving the switch with break means error, while continue goes on to the next
    // command. An empty line gets OK.
    while (!cursor.done()) {
        const char letter = cursor.next();
        switch (letter) {
        case 'A': answer(now); return;
        case 'D': dial(cursor.rest(), now); return;
        case 'O':
            if (!cursor.number(1)) {
                break;
            }
            if (m_phase == ModemPhase::online_command) {
                go_online(now);
            } else {
                result(Result::no_carrier);
            }
            return;
        case 'H': {
            const auto value = cursor.number(1);
            if (!value) {
                break;
            }
            // H1 is accepted but does nothing.
            if (*value == 0) {
                hang_up(now);
            }
            continue;
        }
        case 'Z':
            if (!cursor.number(1)) {
                break;
            }
            hang_up(now);
            // Commands after Z on the same line work on the fresh factory settings.
            m_profile = ModemProfile{};
            continue;
        default:
            if (apply_setting(letter, cursor, m_profile, m_to_dte)) {
                continue;
            }
            break;
        }
        result(Result::error);
        return;
    }
    result(Result::ok);
}

void Modem::dial(std::string_view number, TimePoint now) {
    if (connected()) {
        result(Result::error);
        return;
    }
    int pauses = 0;
    bool returns_to_command = false;
    // The whole number is checked before any state changes, so a bad character leaves an incoming
    // call ringing. What follows a ';' is neither checked nor counted.
    for (char c : number) {
        c = upper(c);
        if (c == ';') {
            returns_to_command = true;
            break;
        }
        if (c == ',') {
            ++pauses;
        } else if (k_dial_characters.find(c) == std::string_view::npos) {
            result(Result::error);
            return;
        }
    }
    stop_ringing();
    m_phase = ModemPhase::dialing;
    m_dial_returns_to_command = returns_to_command;
    // With the default 500 ms delay and the factory pause of 2 s, "9,,555" has two commas and
    // takes 0.5 + 2 * 2 = 4.5 s.
    m_call_setup_done = now + m_config.connect_delay + pauses * m_profile.comma_pause();
}

void Modem::answer(TimePoint now) {
    if (connected()) {
        result(Result::error);
        return;
    }
    if (!m_ringing) {
        result(Result::no_carrier);
        return;
    }
    stop_ringing();
    m_phase = ModemPhase::answering;
    m_call_setup_done = now + m_config.connect_delay;
}

void Modem::tick(TimePoint now) {
    switch (m_phase) {
    case ModemPhase::dialing:
    case ModemPhase::answering:
        if (now >= m_call_setup_done) {
            finish_call_setup(now);
        }
        return;
    case ModemPhase::online:
        // The detector reports a completed escape from here, not from feed, because it takes a
        // stretch of time to confirm one.
        if (m_escape.tick(now, m_profile, m_to_line)) {
            m_phase = ModemPhase::online_command;
            m_reader.reset();
            result(Result::ok);
        }
        return;
    case ModemPhase::command:
        if (m_ringing && now >= m_next_ring) {
            ring(now);
        } else if (!m_ringing && m_config.far_end_calls && m_far_end_present && now >= m_next_call) {
            start_ringing(now);
        }
        return;
    case ModemPhase::online_command: return;
    }
}

// Mirrors the conditions in tick. A timer added there needs its deadline here, or a caller that
// sleeps until this time would wake too late for it.
std::optional<TimePoint> Modem::next_deadline() const {
    switch (m_phase) {
    case ModemPhase::dialing:
    case ModemPhase::answering: return m_call_setup_done;
    case ModemPhase::online: return m_escape.deadline(m_profile);
    case ModemPhase::command:
        if (m_ringing) {
            return m_next_ring;
        }
        if (m_config.far_end_calls && m_far_end_present) {
            return m_next_call;
        }
        return std::nullopt;
    case ModemPhase::online_command: return std::nullopt;
    }
    return std::nullopt;
}

void Modem::finish_call_setup(TimePoint now) {
    if (m_phase == ModemPhase::dialing) {
        // A number ending in ';' succeeds without consulting the configured outcome or the far
        // end.
        if (m_dial_returns_to_command) {
            m_phase = ModemPhase::command;
            result(Result::ok);
            return;
        }
        // Only dialling looks at the outcome; answering an incoming call skips it. A busy line is
        // therefore reported even when nobody has end B open.
        switch (m_config.outcome) {
        case DialOutcome::answer: break;
        case DialOutcome::busy: fail_call(Result::busy, now); return;
        case DialOutcome::no_carrier: fail_call(Result::no_carrier, now); return;
        case DialOutcome::no_answer: fail_call(Result::no_answer, now); return;
        case DialOutcome::no_dialtone: fail_call(Result::no_dialtone, now); return;
        }
    }
    if (!m_far_end_present) {
        fail_call(Result::no_carrier, now);
        return;
    }
    go_online(now);
}

void Modem::fail_call(Result failure, TimePoint now) {
    m_phase = ModemPhase::command;
    // Makes a far end that calls by itself wait a full interval, so it does not ring on the very
    // next tick.
    m_next_call = now + m_config.ring_interval;
    result(reported_result(failure, m_profile.result_set));
}

void Modem::go_online(TimePoint now) {
    m_phase = ModemPhase::online;
    m_escape.restart(now);
    result(Result::connect);
}

void Modem::hang_up(TimePoint now) {
    if (m_phase == ModemPhase::command) {
        return;
    }
    // Must come before the phase changes, since connected reads the phase. The old value is kept
    // so that hanging up during a later dial cannot erase an ended connection the caller has not
    // yet collected. A call that never connected does not set the flag.
    m_call_ended = m_call_ended || connected();
    m_phase = ModemPhase::command;
    m_next_call = now + m_config.ring_interval;
}

void Modem::lose_carrier(TimePoint now) {
    if (connected()) {
        hang_up(now);
        result(Result::no_carrier);
    }
}

void Modem::dte_closed(TimePoint now) {
    hang_up(now);
    m_profile = ModemProfile{};
    m_reader.reset();
    // Clears the text last, so that whoever opens end A next does not read replies meant for the
    // previous program.
    m_to_dte.clear();
}

void Modem::far_end_present(bool present, TimePoint now) {
    // Repeated reports of the same state must not move m_next_call, so only a change gets past
    // this point.
    if (present == m_far_end_present) {
        return;
    }
    m_far_end_present = present;
    if (present) {
        m_next_call = now;
        return;
    }
    // A call still being set up is left alone here; finish_call_setup finds the far end absent and
    // fails it.
    lose_carrier(now);
    stop_ringing();
}

void Modem::control(ControlCommand command, TimePoint now) {
    switch (command) {
    // The outcome is read when the setup delay ends, so these commands also decide a dial already
    // in progress.
    case ControlCommand::answer: m_config.outcome = DialOutcome::answer; return;
    case ControlCommand::busy: m_config.outcome = DialOutcome::busy; return;
    case ControlCommand::no_carrier: m_config.outcome = DialOutcome::no_carrier; return;
    case ControlCommand::no_answer: m_config.outcome = DialOutcome::no_answer; return;
    case ControlCommand::no_dialtone: m_config.outcome = DialOutcome::no_dialtone; return;
    case ControlCommand::ring:
        // Rings even when nobody has end B open; answering such a call then fails in
        // finish_call_setup.
        if (m_phase == ModemPhase::command && !m_ringing) {
            start_ringing(now);
        }
        return;
    case ControlCommand::drop:
        lose_carrier(now);
        stop_ringing();
        return;
    }
}

void Modem::start_ringing(TimePoint now) {
    m_ringing = true;
    m_profile.s[s_ring_count] = 0;
    ring(now);
}

void Modem::stop_ringing() {
    m_ringing = false;
    m_profile.s[s_ring_count] = 0;
}

void Modem::ring(TimePoint now) {
    result(Result::ring);
    auto& rings = m_profile.s[s_ring_count];
    // Stops at 255, because one more ring would wrap the 8-bit register back to 0.
    rings = static_cast<std::uint8_t>(std::min(rings + 1, k_highest_register_value));
    m_next_ring = now + m_config.ring_interval;
    const auto wanted = m_profile.s[s_auto_answer_rings];
    // With S0 at 2 and the default times, the ring at 0 s counts 1, the ring at 2 s counts 2 and
    // starts answering, and the setup is settled at 2.5 s. The count must be compared before
    // stop_ringing sets it back to 0.
    if (wanted > 0 && rings >= wanted) {
        stop_ringing();
        m_phase = ModemPhase::answering;
        m_call_setup_done = now + m_config.connect_delay;
    }
}

void Modem::result(Result code) { m_to_dte += format_result(code, m_profile, m_config.line_baud); }

std::string Modem::take_to_dte() { return std::exchange(m_to_dte, {}); }

std::vector<std::uint8_t> Modem::take_to_line() { return std::exchange(m_to_line, {}); }

bool Modem::take_call_ended() { return std::exchange(m_call_ended, false); }

}  // namespace linesim
