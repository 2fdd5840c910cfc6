// The service unit closes off what the program need not do: the system calls outside its
// SystemCallFilter= fail, devices other than its port are closed, and /proc shows only
// processes. systemd is not running here, so the real `cfywin --answer` serves a whole
// call under strace, and every system call it made must be one the unit's filter lets
// through (as systemd-analyze expands the filter's groups), every device it opened one the
// unit leaves open, every /proc file one of a process.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/fault_line.h"
#include "tests/support/fixture.h"
#include "tests/support/watched_process.h"

namespace cfy::app {
namespace {

namespace fsys = std::filesystem;
using test::WatchedProcess;

constexpr const char* k_password = "ferry1";
constexpr int k_start_ms = 60'000;
constexpr int k_call_ms = 120'000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_sanitized = true;
#elif defined(__has_feature)
constexpr bool k_sanitized = __has_feature(address_sanitizer);
#else
constexpr bool k_sanitized = false;
#endif

const fsys::path k_unit = fsys::path(CFY_TEST_DATA) / ".." / ".." / "packaging" / "cfywin-answer@.service";

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    return ::pclose(pipe) == 0 ? out : std::string{};
}

// Where a program is on the PATH, or nothing.
std::string path_of(const std::string& program) {
    std::string path = output_of("command -v " + program);
    while (path.ends_with('\n')) path.pop_back();
    return path;
}

// The system calls a filter item stands for: a group's members, groups within it too.
void expand(const std::string& item, std::set<std::string>& calls) {
    if (!item.starts_with('@')) {
        calls.insert(item);
        return;
    }
    std::istringstream lines(output_of("systemd-analyze syscall-filter '" + item + "'"));
    std::string line;
    std::getline(lines, line);  // the group's own name
    for (std::string word; lines >> std::ws && std::getline(lines, word);)
        if (!word.starts_with('#')) expand(word, calls);
}

struct Filter {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

// The unit's SystemCallFilter= lines: the first lists what is allowed, each "~" line what
// is taken out again.
Filter unit_filter() {
    Filter filter;
    std::ifstream unit(k_unit);
    for (std::string line; std::getline(unit, line);) {
        if (!line.starts_with("SystemCallFilter=")) continue;
        std::string value = line.substr(line.find('=') + 1);
        const bool deny = value.starts_with('~');
        std::istringstream items(deny ? value.substr(1) : value);
        for (std::string item; items >> item;) expand(item, deny ? filter.denied : filter.allowed);
    }
    return filter;
}

// What a traced run did: the names of its system calls and the paths it opened.
struct Trace {
    std::set<std::string> calls;
    std::set<std::string> opened;
};

Trace read_trace(const fsys::path& file) {
    static const std::regex call(R"(^\d+ +([a-z0-9_]+)\()");
    static const std::regex open(R"(^\d+ +open(at|at2)?\((AT_FDCWD, |\d+, )?\"([^\"]*)\")");
    Trace trace;
    std::ifstream in(file);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, call)) trace.calls.insert(m[1]);
        if (std::regex_search(line, m, open)) trace.opened.insert(m[3]);
    }
    return trace;
}

// Opened by a process whatever DevicePolicy=closed says.
const std::set<std::string> k_devices_always_open{"/dev/null",    "/dev/zero", "/dev/full", "/dev/random",
                                                  "/dev/urandom", "/dev/tty",  "/dev/ptmx", "/dev/pts/ptmx"};

bool is_process_file(const std::string& path) {
    static const std::regex process(R"(^/proc/(self|thread-self|[0-9]+)(/.*)?$)");
    return std::regex_match(path, process);
}

class ServiceUnit : public ::testing::Test, protected test::ServiceWorld {
protected:
};

TEST_F(ServiceUnit, AServedCallStaysInsideWhatTheUnitAllows) {
    if (k_sanitized) GTEST_SKIP() << "the sanitizers' own system calls are no part of the program";
    const std::string strace = path_of("strace");
    if (strace.empty() || path_of("systemd-analyze").empty()) GTEST_SKIP() << "needs strace and systemd-analyze";
    ASSERT_TRUE(line->ready());
    core::Settings& s = core::settings();
    s.mode = core::k_mode_answer;
    s.set_password(k_password);
    core::settings_write();
    test::write_file(pc / "REPORT.TXT", "the PC's report\r\n");
    test::write_file(mac / "letter.txt", "a letter from the Macintosh\r");

    const fsys::path trace_file = dir.path() / "strace.out";
    WatchedProcess host({strace, "-f", "-qq", "-e", "signal=none", "-o", trace_file.string(), CFYWIN_BIN, "--answer"},
                        dir.path() / "host.out");
    ASSERT_TRUE(host.wait_for("Waiting for Connection from Remote Macintosh", k_start_ms)) << host.output();
    WatchedProcess caller(
        {CFY_REMOTE_BIN, "call", "--port", line->end_b(), "--password", k_password, "ls", "get", "REPORT.TXT",
         (mac / "report.txt").string(), "put", (mac / "letter.txt").string(), "LETTER.TXT", "bye"},
        dir.path() / "call.out");
    ASSERT_EQ(caller.wait(k_call_ms), 0) << caller.output();
    ASSERT_TRUE(
        host.wait_for("Waiting for Connection from Remote Macintosh", k_call_ms, host.output().find("LETTER.TXT")))
        << host.output();
    // strace keeps SIGTERM from itself: the program gets it, as systemd would send it.
    const std::string children = test::read_file(fsys::path("/proc") / std::to_string(host.pid()) / "task" /
                                                 std::to_string(host.pid()) / "children");
    ASSERT_FALSE(children.empty());
    ASSERT_EQ(::kill(std::stoi(children), SIGTERM), 0);
    ASSERT_EQ(host.wait(k_call_ms), 0) << host.output();
    EXPECT_EQ(test::read_file(pc / "LETTER.TXT"), "a letter from the Macintosh\r");

    const Filter filter = unit_filter();
    ASSERT_TRUE(filter.allowed.contains("read")) << "no SystemCallFilter= in " << k_unit;
    const Trace trace = read_trace(trace_file);
    ASSERT_TRUE(trace.calls.contains("execve")) << test::read_file(trace_file);
    for (const std::string& name : trace.calls)
        EXPECT_TRUE(filter.allowed.contains(name) && !filter.denied.contains(name))
            << name << " is kept out by the unit's SystemCallFilter=";
    for (const std::string& path : trace.opened) {
        if (path.starts_with("/dev/")) {
            EXPECT_TRUE(k_devices_always_open.contains(path)) << path << " is closed";
        }
        if (path.starts_with("/proc/")) {
            EXPECT_TRUE(is_process_file(path)) << path << " is hidden by ProcSubset=pid";
        }
    }
}

}  // namespace
}  // namespace cfy::app
