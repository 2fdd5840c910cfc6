/*
 * Runs a three-state machine over single bytes: hunt for A, expect T, then collect the body until
 * the S3 byte hands the line to the caller and the hunt restarts.
 */
#include "tools/linesim/command_reader.h"

#include <utility>

namespace linesim {

namespace {

bool is_letter(std::uint8_t byte, char upper) {
    return byte == static_cast<std::uint8_t>(upper) || byte == static_cast<std::uint8_t>(upper + 32);
}

}  // namespace

std::optional<CommandLine> CommandReader::feed(std::uint8_t byte, const ModemProfile& profile) {
    switch (m_state) {
    case State::want_a:
        if (is_letter(byte, 'A')) {
            m_state = State::want_t;
        }
        return std::nullopt;
    case State::want_t:
        if (is_letter(byte, 'T')) {
            m_state = State::body;
            m_line = {};
        } else if (!is_letter(byte, 'A')) {
            // Another A keeps the wait for T, so "AAT" still opens a line.
            m_state = State::want_a;
        }
        return std::nullopt;
    case State::body: break;
    }
    // S3 and S5 are tested before the control filter below, which would otherwise swallow a
    // carriage return of 13.
    if (byte == profile.s[s_carriage_return]) {
        m_state = State::want_a;
        return std::exchange(m_line, {});
    }
    if (byte == profile.s[s_backspace]) {
        if (!m_line.body.empty()) {
            m_line.body.pop_back();
        }
        return std::nullopt;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return std::nullopt;
    }
    if (m_line.body.size() < k_max_body) {
        m_line.body += static_cast<char>(byte);
    } else {
        // The line still runs on to S3 and comes out flagged; a later backspace does not clear the
        // flag.
        m_line.too_long = true;
    }
    return std::nullopt;
}

void CommandReader::reset() {
    m_state = State::want_a;
    m_line = {};
}

}  // namespace linesim
