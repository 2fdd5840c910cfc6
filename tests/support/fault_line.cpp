/*
 * Runs the real programs on the two ends of a simulated serial line and lets a test disturb that
 * line and count the damage. SimulatedLine keeps linesim as a child process, steers it by signals
 * and a control FIFO, and takes its statistics from its output once it has ended. AnswerPeer and
 * CallPeer start cfyremote on a port; when that port is an end of the line, the line must be ready
 * first, since linesim makes the link. SilenceWarp replaces the comm layer's poll and shares its
 * settings with the replacement through two atomics.
 */
#include "tests/support/fault_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>

#include "diag/log.h"
#include "platform/comm_syscalls.h"

namespace cfy::test {

namespace {

constexpr int k_start_ms = 10000;
constexpr int k_stop_ms = 5000;
constexpr int k_warped_wait_ms = 5;                // what a warped wait still gives bytes in flight
constexpr const char* k_partial_prefix = ".cfy-";  // a file still being received, either program

// %g keeps small probabilities alive: 1e-7 becomes "1e-07", where six fixed decimals would give
// "0.000000".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Takes the digits after the first "key=": in "a_to_b_bytes_in=512" the key has 15 characters, so
// reading starts at offset 16 and stops at the first non-digit. A key that is absent counts as 0;
// one with no number after it makes stoull throw.
std::uint64_t figure(const std::string& report, const std::string& key) {
    const std::size_t at = report.find(key + "=");
    if (at == std::string::npos) return 0;
    return std::stoull(report.substr(at + key.size() + 1));
}

// Read by the poll that SilenceWarp installs, whose lambda captures nothing; atomic, so that
// engage() may be called from another thread than the one that polls.
std::atomic<bool> g_warp{false};
std::atomic<int> g_time_scale{1};

}  // namespace

FaultFolders::FaultFolders() {
    for (const std::filesystem::path& dir : {pc, mac, line_dir}) std::filesystem::create_directories(dir);
}

std::vector<std::uint8_t> earlier(const std::string& name) { return bytes_of("the earlier " + name + ", kept safe"); }

std::map<std::string, std::vector<std::uint8_t>> fault_documents(const std::string& small_name) {
    constexpr unsigned seed = 7;
    // Each document has its own seed, so no two share a random sequence. `small_name` must differ
    // from the other four names, because a map keeps only the first entry of a repeated key.
    return {{"letter.txt", seeded_text(24000, seed)},
            {"photo.bin", cfy::testing::random_bytes(65543, seed + 1)},
            {small_name, cfy::testing::random_bytes(700, seed + 2)},
            {"REPORT.TXT", seeded_text(20000, seed + 3)},
            {"TABLE.BIN", cfy::testing::random_bytes(40963, seed + 4)}};
}

std::int64_t real_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::uint8_t> seeded_text(std::size_t n, unsigned seed) {
    static const char* const k_words[] = {"the",      "ferry", "crosses", "at",   "dawn", "with",  "letters", "and",
                                          "invoices", "for",   "Monday",  "\r\n", "\r",   "12.50", "\t"};
    // The standard fixes the output of mt19937, and a plain remainder picks the word, so a seed
    // gives the same text with every library.
    std::mt19937 gen(seed);
    std::string text;
    while (text.size() < n) {
        text += k_words[gen() % std::size(k_words)];
        text += ' ';
    }
    // The loop overshoots by up to a word and its space; the cut to exactly n bytes may fall
    // inside a word or between a CR and its LF.
    text.resize(n);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void expect_no_partial_files(const std::filesystem::path& dir) {
    for (const std::string& name : cfy::testing::names_in(dir))
        EXPECT_NE(name.rfind(k_partial_prefix, 0), 0u) << "left in " << dir << ": " << name;
}

void remove_partial_files(const std::filesystem::path& dir) {
    for (const std::string& name : cfy::testing::names_in(dir))
        if (name.rfind(k_partial_prefix, 0) == 0) std::filesystem::remove(dir / name);
}

std::string test_name_of(std::string name) {
    for (char& ch : name)
        if (ch == '-' || ch == '.') ch = '_';
    return name;
}

// Call it at the end of a run, since reading the line's figures means ending linesim. With no
// line, or one whose stop() fails, the text holds the block counters alone. The line's figures are
// sums over both directions.
std::string fault_counts(SimulatedLine* line) {
    std::string out;
    char part[256];
    LineDirection ab, ba;
    if (line != nullptr && line->stop(ab, ba)) {
        std::snprintf(part, sizeof part, " line_bytes=%llu flips=%llu drops=%llu",
                      static_cast<unsigned long long>(ab.bytes_in + ba.bytes_in),
                      static_cast<unsigned long long>(ab.bits_flipped + ba.bits_flipped),
                      static_cast<unsigned long long>(ab.bytes_dropped + ba.bytes_dropped));
        out += part;
    }
    const diag::BlockStats& b = diag::block_stats();
    std::snprintf(
        part, sizeof part,
        " pc_blocks: sent=%d naks=%d retries=%d received=%d naks=%d retries=%d len=%d seq=%d bcc=%d repeat=%d flush=%d",
        b.sent, b.sent_naks, b.sent_retries, b.received, b.recv_naks, b.recv_retries, b.len_errors, b.seq_errors,
        b.bcc_errors, b.repeats, b.flushes);
    return out + part;
}

SimulatedLine::SimulatedLine(const std::filesystem::path& dir, LineNoise noise) : m_dir(dir) {
    std::vector<std::string> argv{
        LINESIM_BIN, "--a", end_a(), "--b", end_b(), "--seed", std::to_string(noise.seed), "--control", control_path()};
    // A zero is not passed on at all, so linesim then runs with its own default for that option.
    if (noise.ber > 0) argv.insert(argv.end(), {"--ber", number(noise.ber)});
    if (noise.drop > 0) argv.insert(argv.end(), {"--drop", number(noise.drop)});
    if (noise.baud > 0) argv.insert(argv.end(), {"--baud", std::to_string(noise.baud)});
    m_process = std::make_unique<WatchedProcess>(argv, dir / "linesim.log");
    m_ready = m_process->started() && m_process->wait_for("ready\n", k_start_ms);
    std::error_code ignored;
    // Must follow the wait for "ready", when both links exist. An end that cannot be read leaves
    // an empty path, which keeps m_links in step with the order of ends in remove_links().
    for (const std::string& end : {end_a(), end_b()}) m_links.push_back(std::filesystem::read_symlink(end, ignored));
}

SimulatedLine::~SimulatedLine() {
    // linesim goes before its links, so that it is no longer there to link an end anew.
    m_process.reset();
    remove_links();
}

// m_links stays filled, yet the destructor can run remove_links() again: a link that is gone reads
// as an empty path and matches nothing.
void SimulatedLine::cut() {
    m_process->kill();
    remove_links();
}

void SimulatedLine::remove_links() const {
    std::error_code ignored;
    const std::string ends[] = {end_a(), end_b()};
    for (std::size_t i = 0; i < m_links.size(); ++i)
        if (!m_links[i].empty() && std::filesystem::read_symlink(ends[i], ignored) == m_links[i])
            std::filesystem::remove(ends[i], ignored);
}

// SIGSTOP cannot be caught or ignored, and a stopped process keeps its descriptors open, which is
// why neither end sees a hang-up as it does after cut().
void SimulatedLine::freeze() { m_process->signal(SIGSTOP); }

// Tries to open the end every 20 ms, because a link alone does not prove that its device answers.
// A time-out of 100 gives six looks (0, 20, ... 100), and 0 still gives one. It sleeps with ::poll
// directly, so SilenceWarp does not shorten the wait.
bool SimulatedLine::wait_for_end_a(int timeout_ms) const {
    constexpr int k_look_ms = 20;
    for (int waited = 0; waited <= timeout_ms; waited += k_look_ms) {
        const int fd = ::open(end_a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        ::poll(nullptr, 0, k_look_ms);
    }
    return false;
}

void SimulatedLine::command(const std::string& line) const {
    // The FIFO has a reader while linesim runs; a write that finds none fails at once.
    const int fd = ::open(control_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A failed ASSERT returns from this function only, which must therefore be void; the calling
    // test carries on unless it checks for the failure.
    ASSERT_GE(fd, 0) << "linesim takes no commands";
    const std::string text = line + "\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Gives false, with both results untouched, when linesim never started or terminate() returns
// anything but 0. The output is read only after the process has ended, when the report is
// complete.
bool SimulatedLine::stop(LineDirection& a_to_b, LineDirection& b_to_a) {
    if (!m_process->started()) return false;
    if (m_process->terminate(k_stop_ms) != 0) return false;
    const std::string report = m_process->output();
    // The pairs hold pointers, so the copies made by the loop still write to the caller's structs;
    // the prefix keeps the two directions' figures apart in the one report.
    for (auto [direction, prefix] : {std::pair{&a_to_b, "a_to_b_"}, std::pair{&b_to_a, "b_to_a_"}}) {
        direction->bytes_in = figure(report, std::string(prefix) + "bytes_in");
        direction->bits_flipped = figure(report, std::string(prefix) + "bits_flipped");
        direction->bytes_dropped = figure(report, std::string(prefix) + "bytes_dropped");
    }
    return true;
}

AnswerPeer::AnswerPeer(const std::string& port, const std::vector<std::string>& volumes, const std::string& password,
                       int version, int block, const std::filesystem::path& log, bool literal,
                       const std::vector<std::string>& more) {
    std::vector<std::string> argv{CFY_REMOTE_BIN, "answer",
                                  "--port",       port,
                                  "--password",   password,
                                  "--version",    std::to_string(version),
                                  "--block",      std::to_string(block)};
    if (literal) argv.emplace_back("--literal");
    for (const std::string& v : volumes) argv.insert(argv.end(), {"--volume", v});
    argv.insert(argv.end(), more.begin(), more.end());
    m_process = std::make_unique<WatchedProcess>(argv, log);
    // Readiness hangs on this exact text in the peer's output; if cfyremote words it differently,
    // the wait runs its full 10 seconds and ready() stays false.
    m_ready = m_process->started() && m_process->wait_for("waiting for a call", k_start_ms);
}

// Returns without waiting for any output, so whatever is to take the call should be listening
// already. `time_scale` should equal the SilenceWarp's, or the two sides' time-outs drift apart.
CallPeer::CallPeer(const std::string& port, const std::string& password, int time_scale,
                   const std::vector<std::string>& commands, const std::filesystem::path& log, bool literal) {
    std::vector<std::string> argv{CFY_REMOTE_BIN, "call",   "--port",       port,
                                  "--password",   password, "--time-scale", std::to_string(time_scale)};
    if (literal) argv.emplace_back("--literal");
    argv.insert(argv.end(), commands.begin(), commands.end());
    m_process = std::make_unique<WatchedProcess>(argv, log);
}

SilenceWarp::SilenceWarp(int time_scale) {
    g_warp = false;
    // At least 1, since the poll below divides by it.
    g_time_scale = std::max(time_scale, 1);
    platform::comm_syscalls().poll = [](pollfd* fds, nfds_t count, int timeout_ms) {
        // With a scale of 10, a wait of 200 ms takes 20, and one of 5 ms would round to 0 but is
        // raised to 1, so that it does not become a mere look. Engaged, 200 becomes 5, while waits
        // of 5 or less are still scaled. Zero and negative (endless) time-outs pass unchanged when
        // not engaged.
        if (g_warp && timeout_ms > k_warped_wait_ms) timeout_ms = k_warped_wait_ms;
        else if (timeout_ms > 0) timeout_ms = std::max(timeout_ms / g_time_scale, 1);
        return ::poll(fds, count, timeout_ms);
    };
}

// Installs a plain ::poll rather than whatever was there before, and the settings are global, so
// two of these must not overlap.
SilenceWarp::~SilenceWarp() {
    g_warp = false;
    g_time_scale = 1;
    platform::comm_syscalls().poll = [](pollfd* fds, nfds_t count, int timeout_ms) {
        return ::poll(fds, count, timeout_ms);
    };
}

// Counts from the next poll on; a wait already under way keeps the time-out it began with.
void SilenceWarp::engage(bool on) { g_warp = on; }

ServiceWorld::ServiceWorld(bool with_line) {
    // The folders come before the line, because linesim's links and log go into line_dir. Nothing
    // here checks that the line came up; a test asks line->ready().
    for (const std::filesystem::path& d : {pc, mac, line_dir}) std::filesystem::create_directories(d);
    reset_program_state();
    if (with_line) line = std::make_unique<SimulatedLine>(line_dir, LineNoise{});
}

ServiceWorld::~ServiceWorld() {
    // The line ends while the folder and the environment variables still stand, as members are
    // destroyed only after this body.
    line.reset();
    reset_program_state();
}

}  // namespace cfy::test
