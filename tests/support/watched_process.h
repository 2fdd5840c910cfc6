// Test support for runs against the real programs: a child process whose standard output
// and error a thread reads, so that a test can wait until it has printed a line (linesim's
// "ready", the peer's "waiting for a call") instead of sleeping.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cfy::test {

// Killed (SIGKILL) and reaped at the latest when destroyed. What it printed is kept and
// also copied to `log`.
class WatchedProcess {
public:
    WatchedProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // True once its output holds `text` (counted from `after` bytes on); false when it
    // did not within timeout_ms or its output ended first.
    [[nodiscard]] bool wait_for(std::string_view text, int timeout_ms, std::size_t after = 0);
    [[nodiscard]] std::string output();
    // Whether its output has ended: it has exited, or closed its output.
    [[nodiscard]] bool ended();
    // Waits for it to end by itself and reaps it: its exit status, or -1 when a signal
    // ended it or it did not end within timeout_ms (it is killed then).
    int wait(int timeout_ms);
    void signal(int sig);  // SIGSTOP, SIGCONT, ...
    // Waits for it to end by itself and reaps it: its exit status (-1 when a signal ended
    // it), or nothing when it still runs after timeout_ms.
    [[nodiscard]] std::optional<int> wait_for_exit(int timeout_ms);
    // SIGTERM, then waits for it to end and for the rest of its output (SIGKILL after
    // timeout_ms). Its exit status, or -1 when it was killed.
    int terminate(int timeout_ms);
    // SIGKILL and reaped.
    void kill();

private:
    void read_output(int fd);
    void reap();

    pid_t m_pid = -1;
    int m_status = -1;
    std::filesystem::path m_log;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;  // the output pipe reached its end
    std::thread m_reader;
};

}  // namespace cfy::test
