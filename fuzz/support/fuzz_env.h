// What every fuzz target shares: a reader over the fuzzer's bytes, a simulated clock
// with a user who presses Stop once the line has gone quiet, a fresh program state on a
// fake COM1 for each input, the one catcher, the trace in a scratch folder, and the
// framing of blocks from the byte table for targets that play the remote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errors.h"
#include "platform/clock.h"
#include "platform/comm_fake.h"
#include "platform/kit/headless.h"

namespace cfy::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Reads the input front to back; past its end every read gives 0 or nothing.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}
    [[nodiscard]] std::uint8_t u8();
    [[nodiscard]] std::uint16_t u16();        // big-endian
    [[nodiscard]] Bytes take(std::size_t n);  // at most n bytes
    [[nodiscard]] Bytes rest();
    [[nodiscard]] bool empty() const { return m_at >= m_data.size(); }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0;
};

// A fault of the program that the sanitizers cannot see: says what and aborts, so that
// the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what);
inline void expect(bool ok, std::string_view what) {
    if (!ok) fail(what);
}

// Simulated time that jumps to every deadline. From `stop_from_ms` on the user presses
// Stop at every wait (a polled wait then ends); past `hang_after_ms` a wait that still
// blocks can never end, and the run fails as a hang.
class FuzzClock final : public platform::Clock {
public:
    static constexpr std::int64_t k_start_ms = 1'000'000;
    std::int64_t now_ms() override { return m_now_ms; }
    platform::WallTime wall_time() override { return {1991, 3, 14, 9, 26, 53}; }
    void idle_until(std::int64_t deadline_ms) override;
    bool simulated() const override { return true; }

    std::int64_t stop_from_ms = std::numeric_limits<std::int64_t>::max();
    std::int64_t hang_after_ms = std::numeric_limits<std::int64_t>::max();
    // The user's Stop: sets the request the waits poll for.
    std::function<void()> press_stop;

private:
    std::int64_t m_now_ms = k_start_ms;
};

// A fresh program for one input: the clock, the headless kit, settings defaults, every
// link and file-system module reset, NVMODEM and NVRINGS unset, COM1..COM4 opening
// `line`, and COM1 open unless the program is to open it itself.
class LinkFixture {
public:
    explicit LinkFixture(bool open_port = true);
    ~LinkFixture();
    LinkFixture(const LinkFixture&) = delete;
    LinkFixture& operator=(const LinkFixture&) = delete;

    // Schedules the rest of the input as the remote's bytes: chunks of [gap in 50 ms
    // steps][count][count bytes, 1 ms apart]. The user presses Stop from
    // stop_after_quiet_ms after the last byte on; a wait still blocking an hour after it
    // is a hang. Returns the bytes.
    Bytes schedule_chunks(ByteReader& in);
    // Bytes that reach the program from `at_ms` on (or after the bytes still on their way),
    // 1 ms apart, for partners that react to what the program sends; the user's Stop and
    // the hang limit move on with them.
    void deliver(std::span<const std::uint8_t> bytes, std::int64_t at_ms);
    // Bytes the program sent since the last call.
    [[nodiscard]] Bytes take_sent() { return line->take_sent(); }

    FuzzClock clock;
    kit::HeadlessBackend kit;
    // How long after the line's last byte the user presses Stop: by default longer than
    // any one time-out of the link, so that they all play out first.
    std::int64_t stop_after_quiet_ms = 15'000;
    std::shared_ptr<platform::FakeLine> line = std::make_shared<platform::FakeLine>();

private:
    // The line is quiet from `last_ms` on (unless more is delivered).
    void quiet_from(std::int64_t last_ms);
    std::int64_t m_quiet_from_ms = FuzzClock::k_start_ms;
    std::int64_t m_line_free_ms = FuzzClock::k_start_ms;  // when the last byte on its way arrives
};

// Runs `body` under the one catcher: the signal it raised, or nothing when it returned.
std::optional<diag::ErrorJumpSignal> run_caught(const std::function<void()>& body);

// The process's scratch folder, made at first use and removed at exit.
[[nodiscard]] const std::string& scratch_dir();

// Makes the scratch folder the current directory for its lifetime, so that the files the
// program writes there (the trace, the log) stay out of the way.
class InScratchDir {
public:
    InScratchDir();
    ~InScratchDir();
    InScratchDir(const InScratchDir&) = delete;
    InScratchDir& operator=(const InScratchDir&) = delete;

private:
    std::filesystem::path m_old_dir;
};

// The trace for one run, when `on`: opened in the scratch folder, which is the current
// directory meanwhile (the trace reopens its file by name). Make it after the fixture,
// which resets the trace.
class TraceScope {
public:
    explicit TraceScope(bool on);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    std::optional<InScratchDir> m_dir;
};

// The wire form of one block, written out from the byte table (not through link::Block),
// so that a target's remote does not share the code under test.
[[nodiscard]] Bytes wire_block(std::uint8_t seq, std::uint8_t type, std::span<const std::uint8_t> data);
[[nodiscard]] constexpr std::uint8_t next_seq(std::uint8_t seq) { return static_cast<std::uint8_t>((seq + 1) & 0x37); }

}  // namespace cfy::fuzz
