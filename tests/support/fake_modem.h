// A Hayes-style modem on the fake line for tests: it collects the command lines the
// program sends (CR ends one) and answers each as the test's table says, after a delay
// on the simulated clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/link_harness.h"

namespace cfy::test {

class FakeModem {
public:
    explicit FakeModem(LinkEnvironment& env);
    ~FakeModem();
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    // Answers for command lines: an exact line, or a prefix ending in '*'. A command with
    // no answer is met with silence.
    std::map<std::string, std::string> answers{{"AT", "OK\r\n"}, {"ATE0V0X0Q0S0=*", "0\r"}};
    std::int64_t delay_ms = 20;
    std::int64_t spacing_ms = 1;  // between the bytes of one answer
    // Called with each command line as it completes.
    std::function<void(const std::string&)> on_command;

    std::vector<std::string> commands;      // complete command lines, without the CR
    std::int64_t last_answer_byte_ms = -1;  // when the last byte of the last answer arrives

    [[nodiscard]] std::string sent_text() const;

private:
    void heard(std::span<const std::uint8_t> bytes);
    LinkEnvironment& m_env;
    std::string m_partial;
};

}  // namespace cfy::test
