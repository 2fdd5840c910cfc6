/*
 * Gives a fuzz target a simulated serial link with its own clock, and the means to feed it. A
 * LinkFixture puts its clock and fake line in place before it resets the modules, since opening
 * the port goes through them, and takes them out again when it ends. Bytes read through ByteReader
 * become deliveries on the line; these push back the two limits at which the clock, moved on by
 * waits, presses Stop or reports a hang. The scratch folder is shared by the whole process.
 */
#include "fuzz/support/fuzz_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "app/modules.h"
#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/comm_syscalls.h"
#include "screens/modem_connection.h"
#include "screens/terminal.h"

namespace cfy::fuzz {

namespace {

constexpr std::int64_t k_gap_step_ms = 50;
constexpr std::int64_t k_byte_spacing_ms = 1;
constexpr std::int64_t k_hang_after_quiet_ms = 3'600'000;

struct Scratch {
    std::string dir;
};

void remove_scratch_dir();

// Never destroyed: it is still needed by the removal at exit.
Scratch& scratch() {
    static Scratch& s = *[] {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfy-fuzz-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so pattern holds the folder's path
        // from here on.
        if (!::mkdtemp(pattern.data())) fail("cannot make the scratch folder");
        auto* made = new Scratch{pattern};
        std::atexit(remove_scratch_dir);
        return made;
    }();
    return s;
}

void remove_scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch().dir, ignored);
}

}  // namespace

std::uint8_t ByteReader::u8() { return m_at < m_data.size() ? m_data[m_at++] : 0; }

std::uint16_t ByteReader::u16() {
    // Read in a statement of its own, because the operands of | have no fixed order. A lone last
    // byte 0x12 gives 0x1200.
    const std::uint16_t high = u8();
    return static_cast<std::uint16_t>((high << 8) | u8());
}

Bytes ByteReader::take(std::size_t n) {
    // Clamped to what is left: take(5) with two bytes left returns two, and at the end an empty
    // result.
    const std::size_t count = std::min(n, m_data.size() - std::min(m_at, m_data.size()));
    Bytes out(m_data.begin() + static_cast<std::ptrdiff_t>(m_at),
              m_data.begin() + static_cast<std::ptrdiff_t>(m_at + count));
    m_at += count;
    return out;
}

Bytes ByteReader::rest() { return take(m_data.size()); }

void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void FuzzClock::idle_until(std::int64_t deadline_ms) {
    // Time never runs backwards: a deadline already past leaves the clock where it is, but the
    // limits below are still checked.
    if (deadline_ms > m_now_ms) m_now_ms = deadline_ms;
    if (m_now_ms >= hang_after_ms) fail("a wait still blocks an hour after the line went quiet");
    if (m_now_ms >= stop_from_ms && press_stop) press_stop();
}

LinkFixture::LinkFixture(bool open_port) {
    platform::set_clock(&clock);
    platform::set_comm_opener(platform::fake_opener(line));
    platform::comm_syscalls_reset();
    ::unsetenv("NVMODEM");
    ::unsetenv("NVRINGS");
    link::comport_reset();
    app::reset_modules();
    clock.press_stop = [] {
        link::LinkStatus& s = link::link_status();
        s.general_Status = link::StopRequest::stop;
        s.status_Setter = core::k_modem_connection_dialog;
    };
    quiet_from(clock.now_ms());  // a line that never carries a byte is quiet from the start
    if (open_port && link::comopen(1, 6) != 0) fail("the fake COM1 does not open");
}

LinkFixture::~LinkFixture() {
    // The line is shared and may outlive the fixture, so a callback that refers to a target's
    // objects must go first.
    line->on_sent = nullptr;
    link::comport_reset();
    screens::terminal_reset();
    screens::modem_connection_reset();
    link::progress_reset();
    platform::set_comm_opener({});
    platform::comm_syscalls_reset();
    platform::set_clock(nullptr);
}

Bytes LinkFixture::schedule_chunks(ByteReader& in) {
    Bytes all;
    std::int64_t at = clock.now_ms();
    while (!in.empty()) {
        // Each pass uses up at least this byte, so the loop ends. From 1,000,000, input 02 03 41
        // 42 43 puts three bytes on the line from 1,000,100 and leaves it free at 1,000,103. A
        // count of zero still adds its gap.
        at += in.u8() * k_gap_step_ms;
        const Bytes chunk = in.take(in.u8());
        line->deliver(chunk, at, k_byte_spacing_ms);
        at += static_cast<std::int64_t>(chunk.size()) * k_byte_spacing_ms;
        m_line_free_ms = at;
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    quiet_from(at);
    return all;
}

void LinkFixture::deliver(std::span<const std::uint8_t> bytes, std::int64_t at_ms) {
    if (bytes.empty()) return;
    // A line carries one byte after the other: nothing overtakes what is on its way.
    const std::int64_t at = std::max(at_ms, m_line_free_ms);
    line->deliver(bytes, at, k_byte_spacing_ms);
    m_line_free_ms = at + static_cast<std::int64_t>(bytes.size()) * k_byte_spacing_ms;
    quiet_from(m_line_free_ms);
}

void LinkFixture::quiet_from(std::int64_t last_ms) {
    // The limits only move later. stop_after_quiet_ms is read here, so a new value counts from the
    // next call on.
    m_quiet_from_ms = std::max(m_quiet_from_ms, last_ms);
    clock.stop_from_ms = m_quiet_from_ms + stop_after_quiet_ms;
    clock.hang_after_ms = m_quiet_from_ms + k_hang_after_quiet_ms;
}

std::optional<diag::ErrorJumpSignal> run_caught(const std::function<void()>& body) {
    diag::CatcherScope catcher;
    try {
        body();
    } catch (const diag::ErrorJumpSignal& signal) {
        // Other exceptions pass through to the caller.
        return signal;
    }
    return std::nullopt;
}

const std::string& scratch_dir() { return scratch().dir; }

InScratchDir::InScratchDir() {
    std::error_code error;
    m_old_dir = std::filesystem::current_path(error);
    std::filesystem::current_path(scratch_dir(), error);
    if (error) fail("cannot enter the scratch folder");
}

InScratchDir::~InScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(m_old_dir, ignored);
}

TraceScope::TraceScope(bool on) {
    diag::trace_reset();
    if (!on) return;
    // The folder must be entered before the trace opens, as the file is created in the current
    // directory.
    m_dir.emplace();
    diag::trace_open();
}

// The body runs before m_dir is destroyed, so the trace is reset while the scratch folder is still
// current.
TraceScope::~TraceScope() { diag::trace_reset(); }

Bytes wire_block(std::uint8_t seq, std::uint8_t type, std::span<const std::uint8_t> data) {
    // Length and sum count the bytes before escaping, and the length includes the type byte; 255
    // data bytes wrap it to 0. Sequence 0x30, type 0x41 and data 03 give length 2, sum 0x76 and
    // the wire bytes 02 30 02 41 1B 22 03 76.
    const auto length = static_cast<std::uint8_t>((data.size() + 1) % 256);
    Bytes out{0x02, seq, length, type};
    unsigned sum = seq + length + type;
    for (std::uint8_t b : data) {
        sum += b;
        if (b == 0x02 || b == 0x03 || b == 0x06 || b == 0x15 || b == 0x1B) {
            out.push_back(0x1B);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x21));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x03);
    out.push_back(static_cast<std::uint8_t>(sum % 256));
    return out;
}

}  // namespace cfy::fuzz
