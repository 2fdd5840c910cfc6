// Test support for end-to-end runs: the peer program as a child process of the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cfy::test {

// A program run with its standard output and error in a log file; killed (SIGKILL) and
// reaped at the latest when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
    // Kills it and waits until it is gone.
    void kill();

private:
    pid_t m_pid = -1;
};

}  // namespace cfy::test
