/*
 * Counts escape characters held back from the line and decides from the silence around them
 * whether they were a command or data. feed starts, extends or breaks a sequence, while tick alone
 * reports a completed one. Once the deadline has passed, tick therefore has to run before the next
 * feed, which would send the held characters on as data.
 */
#include "tools/linesim/escape_detector.h"

namespace linesim {

namespace {

constexpr std::uint8_t k_highest_escape_char = 127;

}  // namespace

void EscapeDetector::restart(TimePoint now) {
    m_last_byte = now;
    m_held = 0;
}

void EscapeDetector::release(const ModemProfile& profile, std::vector<std::uint8_t>& to_line) {
    // Held characters are all alike, so a count is enough to rebuild them, ahead of the byte that
    // broke the sequence.
    to_line.insert(to_line.end(), static_cast<std::size_t>(m_held), profile.s[s_escape_char]);
    m_held = 0;
}

void EscapeDetector::feed(std::span<const std::uint8_t> bytes, TimePoint now, const ModemProfile& profile,
                          std::vector<std::uint8_t>& to_line) {
    const std::uint8_t escape = profile.s[s_escape_char];
    const bool enabled = escape <= k_highest_escape_char;
    const Duration guard = profile.guard_time();
    for (std::uint8_t byte : bytes) {
        // Bytes of one call share `now`, so after the first the silence is zero: "+++" read at
        // once can be held whole.
        const Duration quiet = now - m_last_byte;
        m_last_byte = now;
        if (enabled && byte == escape) {
            if (m_held > 0 && m_held < k_sequence_length && quiet <= guard) {
                ++m_held;
                continue;
            }
            // A fourth escape character breaks the sequence; one after silence starts anew.
            const bool fourth = m_held == k_sequence_length;
            release(profile, to_line);
            if (!fourth && quiet >= guard) {
                m_held = 1;
                continue;
            }
        } else {
            release(profile, to_line);
        }
        to_line.push_back(byte);
    }
}

bool EscapeDetector::tick(TimePoint now, const ModemProfile& profile, std::vector<std::uint8_t>& to_line) {
    if (m_held == 0) {
        return false;
    }
    const Duration quiet = now - m_last_byte;
    if (m_held == k_sequence_length) {
        if (quiet < profile.guard_time()) {
            return false;
        }
        m_held = 0;
        return true;
    }
    if (quiet > profile.guard_time()) {
        release(profile, to_line);
    }
    return false;
}

std::optional<TimePoint> EscapeDetector::deadline(const ModemProfile& profile) const {
    if (m_held == 0) {
        return std::nullopt;
    }
    const TimePoint end_of_guard = m_last_byte + profile.guard_time();
    // Three characters complete at exactly the guard time, but one or two may still be continued
    // then, so their release is due one tick later.
    return m_held == k_sequence_length ? end_of_guard : end_of_guard + Duration(1);
}

}  // namespace linesim
