/*
 * Collects what the program sends up to each CR, looks the line up in the answer table and
 * schedules the reply on the simulated clock.
 */
#include "tests/support/fake_modem.h"

namespace cfy::test {

FakeModem::FakeModem(LinkEnvironment& env) : m_env(env) {
    env.line->on_sent = [this](std::span<const std::uint8_t> bytes) { heard(bytes); };
}

FakeModem::~FakeModem() { m_env.line->on_sent = nullptr; }

std::string FakeModem::sent_text() const {
    const auto& sent = m_env.line->sent();
    return std::string(sent.begin(), sent.end());
}

void FakeModem::heard(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (b != '\r') {
            m_partial += static_cast<char>(b);
            continue;
        }
        const std::string command = m_partial;
        m_partial.clear();
        commands.push_back(command);
        // Runs before the lookup, so a test can still change the answer to this very command.
        if (on_command) on_command(command);
        // Keys come in sorted order and the first match with a non-empty answer wins. "AT*" sorts
        // before "ATDT", so the prefix would win there.
        for (const auto& [key, answer] : answers) {
            const bool prefix = !key.empty() && key.back() == '*';
            const bool match =
                prefix ? command.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0 : command == key;
            if (!match || answer.empty()) continue;
            const std::int64_t at = m_env.now_ms() + delay_ms;
            m_env.line->deliver(answer, at, spacing_ms);
            // "OK\r\n" has four bytes: with the defaults the last one arrives 20 + 3 = 23 ms from
            // now.
            last_answer_byte_ms = at + spacing_ms * static_cast<std::int64_t>(answer.size() - 1);
            break;
        }
    }
}

}  // namespace cfy::test
