// Test support for fault runs against the real programs: a linesim line between COM1
// (end A, which CFY_COM1 names) and a peer program on end B, with seeded noise, and a
// way to let the simulated clock run on while a dead or stopped peer keeps the line silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/link_harness.h"
#include "tests/support/watched_process.h"

namespace cfy::test {

// The folders of a fault run, made when constructed and gone with it: the PC's drive
// (pc), the peer's volume (mac) and the line's ends (line, whose com1 CFY_COM1 names);
// the run's current folder is a fresh one too.
struct FaultFolders {
    FaultFolders();
    cfy::testing::TempDir root;
    std::filesystem::path pc = root.path() / "pc";
    std::filesystem::path mac = root.path() / "mac";
    std::filesystem::path line_dir = root.path() / "line";
    TempCurrentDir cwd;
    ScopedEnv com1{"CFY_COM1", (line_dir / "com1").c_str()};
};

// The log-on password of a fault run's PC and peer.
inline constexpr const char* k_fault_password = "ferry1";
// How many times as fast as the real clock a fault run's simulated one runs.
inline constexpr int k_time_scale = 10;
// Real time: a call still running then has hung.
inline constexpr std::int64_t k_call_limit_ms = 60'000;
// Simulated time: how long a silent caller is left, beyond what a host that sends to it
// waits (10 tries of 200 ticks) before it gives up.
inline constexpr std::int64_t k_patience_ms = 120'000;

// What a file held before a transfer that must leave it as it was.
[[nodiscard]] std::vector<std::uint8_t> earlier(const std::string& name);
// The documents that a fault run moves, the same in every run: two texts and three
// binary files, one of them small (named `small_name`), by name.
[[nodiscard]] std::map<std::string, std::vector<std::uint8_t>> fault_documents(const std::string& small_name);
// The real clock, for the limits of a run that a simulated clock drives.
[[nodiscard]] std::int64_t real_ms();

// Text of seeded words and line ends, as documents are.
[[nodiscard]] std::vector<std::uint8_t> seeded_text(std::size_t n, unsigned seed);

// Both programs write a file they receive under a hidden temporary name beside the real
// ones: the check that none was left in `dir`, and the removal of those a killed peer left.
void expect_no_partial_files(const std::filesystem::path& dir);
void remove_partial_files(const std::filesystem::path& dir);

// A case's name as a test name may spell it ('-' and '.' become '_').
[[nodiscard]] std::string test_name_of(std::string name);

struct LineNoise {
    double ber = 0;   // probability that a bit is flipped
    double drop = 0;  // probability that a byte is lost
    unsigned seed = 1;
    int baud = 0;  // the line's speed; 0 as fast as the ptys go
};

// What linesim counted in one direction.
struct LineDirection {
    std::uint64_t bytes_in = 0;
    std::uint64_t bits_flipped = 0;
    std::uint64_t bytes_dropped = 0;
};

// linesim between `dir`/com1 and `dir`/far-end; started and ready when constructed
// (ready() tells), killed at the latest when destroyed.
class SimulatedLine {
public:
    SimulatedLine(const std::filesystem::path& dir, LineNoise noise);
    // Kills linesim and takes its two links away with it.
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::string end_a() const { return (m_dir / "com1").string(); }
    [[nodiscard]] std::string end_b() const { return (m_dir / "far-end").string(); }
    // Kills linesim: both ends hang up in the middle of whatever they do, and the links to
    // them go, as a device that is unplugged.
    void cut();
    // Stops linesim: the line carries nothing more, both ends stay open. Killed later.
    void freeze();
    // A command on linesim's control FIFO: "stall MS", "burst N mid-block", "replug a"...
    void command(const std::string& line) const;
    [[nodiscard]] std::string control_path() const { return (m_dir / "control").string(); }
    // Waits until end A is linked again after a replug (false when it was not within timeout_ms).
    [[nodiscard]] bool wait_for_end_a(int timeout_ms) const;
    // Ends linesim and reads its statistics (false when it had already gone).
    bool stop(LineDirection& a_to_b, LineDirection& b_to_a);

private:
    // A killed linesim cannot remove its links: left, they would lead to whichever test's
    // line gets the same pseudo-terminal next. Only links that still lead where this line's
    // did are taken: a new line in the same folder may have made its own already.
    void remove_links() const;

    std::filesystem::path m_dir;
    std::unique_ptr<WatchedProcess> m_process;
    bool m_ready = false;
    std::vector<std::filesystem::path> m_links;  // where the two links led once it was ready
};

// The world of a test of the unattended service: a current folder of its own with the
// PC's drive C (pc/), the stand-in's volume (mac/) and the line's folder, COM1 and drive C
// pointed there, no trace, a fresh program state, and (unless the test makes it later) a
// clean simulated line.
struct ServiceWorld {
    explicit ServiceWorld(bool with_line = true);
    ~ServiceWorld();
    ServiceWorld(const ServiceWorld&) = delete;
    ServiceWorld& operator=(const ServiceWorld&) = delete;

    TempCurrentDir dir;
    std::filesystem::path pc = dir.path() / "pc";
    std::filesystem::path mac = dir.path() / "mac";
    std::filesystem::path line_dir = dir.path() / "line";
    EnvVar com1{"CFY_COM1", (line_dir / "com1").c_str()};
    EnvVar drives{"CFY_DRIVES", ("C=" + pc.string()).c_str()};
    EnvVar trace{"NVTRACE", nullptr};
    std::unique_ptr<SimulatedLine> line;
};

// The end of a run's "[faults]" line: what the line carried and did to it (when it could
// be stopped and read; it is stopped either way) and the block layer's counters.
[[nodiscard]] std::string fault_counts(SimulatedLine* line);

// The cases of a run, each once against our peer and once against the literal one (a
// case whose `literal` is set).
template <class Case>
[[nodiscard]] std::vector<Case> with_literal_peer(std::vector<Case> cases) {
    const std::size_t ours = cases.size();
    for (std::size_t i = 0; i < ours; ++i) {
        cases.push_back(cases[i]);
        cases.back().literal = true;
    }
    return cases;
}

// `cfyremote answer` on a port, with the volumes given as NAME=DIR; ready() once it
// waits for a call. literal: the peer speaks the block protocol exactly as written;
// `more`: further options (a --pause-at).
class AnswerPeer {
public:
    AnswerPeer(const std::string& port, const std::vector<std::string>& volumes, const std::string& password,
               int version, int block, const std::filesystem::path& log, bool literal = false,
               const std::vector<std::string>& more = {});
    [[nodiscard]] bool ready() const { return m_ready; }
    WatchedProcess& process() { return *m_process; }

private:
    std::unique_ptr<WatchedProcess> m_process;
    bool m_ready = false;
};

// `cfyremote call` on a port, with its commands, started when constructed; its clock
// runs `time_scale` times faster (see SilenceWarp). literal as for AnswerPeer.
class CallPeer {
public:
    CallPeer(const std::string& port, const std::string& password, int time_scale,
             const std::vector<std::string>& commands, const std::filesystem::path& log, bool literal = false);
    WatchedProcess& process() { return *m_process; }

private:
    std::unique_ptr<WatchedProcess> m_process;
};

// While engaged, every wait of the comm layer on a real port takes at most a few real
// milliseconds and then counts as having lasted its whole time-out: with the simulated
// clock, time-outs on a line that can carry nothing more (the peer killed or stopped)
// pass at once. Not engaged, a wait takes 1/time_scale of its time-out in real time, to
// keep pace with a peer whose clock runs that much faster. Installed for its lifetime
// over the comm layer's poll.
class SilenceWarp {
public:
    explicit SilenceWarp(int time_scale = 1);
    ~SilenceWarp();
    SilenceWarp(const SilenceWarp&) = delete;
    SilenceWarp& operator=(const SilenceWarp&) = delete;
    void engage(bool on);
};

}  // namespace cfy::test
