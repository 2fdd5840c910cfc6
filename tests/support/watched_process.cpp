/*
 * Runs a child with its output and errors on one pipe, while a reader thread copies that pipe to
 * the log and to m_output until it ends. The end of the pipe, not the exit of the child, sets
 * m_ended, and the timed waits hang on it before they reap. m_mutex guards m_output and m_ended;
 * m_pid and m_status belong to the calling side, and the reader never touches them.
 */
#include "tests/support/watched_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

extern char** environ;

namespace cfy::test {

WatchedProcess::WatchedProcess(const std::vector<std::string>& argv, const std::filesystem::path& log) : m_log(log) {
    int pipe_fds[2] = {-1, -1};
    // O_CLOEXEC keeps the write end out of other children, where a stray copy would hold the pipe
    // open and m_ended would never come. The dup2 copies made in the child lose the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (m_pid <= 0) {
        ::close(pipe_fds[0]);
        return;
    }
    // From here the reader owns the read end and closes it.
    m_reader = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });
}

WatchedProcess::~WatchedProcess() {
    // Killing comes before joining: while the child holds the write end, the reader may sit in
    // read() for good.
    kill();
    if (m_reader.joinable()) m_reader.join();
}

void WatchedProcess::read_output(int fd) {
    std::ofstream log(m_log, std::ios::binary | std::ios::app);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        log.write(buffer, n);
        // Flushed before the text is published, so whoever sees it in m_output finds it in the log
        // too.
        log.flush();
        std::lock_guard lock(m_mutex);
        m_output.append(buffer, static_cast<std::size_t>(n));
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
}

bool WatchedProcess::wait_for(std::string_view text, int timeout_ms, std::size_t after) {
    std::unique_lock lock(m_mutex);
    // The end of the output also wakes the wait, so the search is repeated to tell a match from an
    // end.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return m_output.find(text, after) != std::string::npos || m_ended;
    }) && m_output.find(text, after) != std::string::npos;
}

std::string WatchedProcess::output() {
    std::lock_guard lock(m_mutex);
    return m_output;
}

bool WatchedProcess::ended() {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

int WatchedProcess::wait(int timeout_ms) {
    if (const std::optional<int> status = wait_for_exit(timeout_ms)) return *status;
    kill();
    if (m_reader.joinable()) m_reader.join();
    return m_status;
}

void WatchedProcess::signal(int sig) {
    if (m_pid > 0) ::kill(m_pid, sig);
}

void WatchedProcess::reap() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Forgetting the pid keeps a later signal() from hitting a process that reuses the number.
    m_pid = -1;
}

std::optional<int> WatchedProcess::wait_for_exit(int timeout_ms) {
    if (m_pid <= 0) return m_status;
    {
        // Its output ends when it does.
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_ended; }))
            return std::nullopt;
    }
    reap();
    if (m_reader.joinable()) m_reader.join();
    return m_status;
}

int WatchedProcess::terminate(int timeout_ms) {
    // SIGCONT goes ahead of SIGTERM, since a stopped child would leave the latter pending.
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGTERM);
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_ended; }))
            ::kill(m_pid, SIGKILL);
    }
    reap();
    if (m_reader.joinable()) m_reader.join();
    return m_status;
}

void WatchedProcess::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    reap();
}

}  // namespace cfy::test
