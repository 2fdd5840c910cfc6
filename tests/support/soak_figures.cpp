/*
 * Measures a process through /proc and its log file, and checks that a long run does not pile up
 * descriptors. usage_of() takes a snapshot; record() keeps the snapshots of the 10th and the final
 * call and the growth of the log between two of them; expect_steady() and print() then work from
 * those, so they belong after the run.
 */
#include "tests/support/soak_figures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace cfy::test {

namespace fsys = std::filesystem;

namespace {

fsys::path proc_of(pid_t pid) {
    return pid == 0 ? fsys::path("/proc/self") : fsys::path("/proc") / std::to_string(pid);
}

long status_field_kb(const fsys::path& status_file, const std::string& field) {
    std::ifstream status(status_file);
    const std::string key = field + ":";
    // The colon in the key keeps a longer field name from matching. In "VmRSS:    1234 kB" atol
    // skips the blanks after the key and stops at the unit, giving 1234.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

}  // namespace

int soak_length(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    const int n = value != nullptr ? std::atoi(value) : 0;
    // An unset variable or one without a number counts as 0. The length must exceed 10, so that
    // the last call differs from the 10th: 10 gives the fallback, 11 is taken.
    return n > k_soak_first_measured ? n : fallback;
}

Usage usage_of(pid_t pid, const fsys::path& log) {
    Usage u;
    std::error_code ec;
    for (fsys::directory_iterator fd(proc_of(pid) / "fd", ec), end; !ec && fd != end; fd.increment(ec)) ++u.descriptors;
    u.rss_kb = status_field_kb(proc_of(pid) / "status", "VmRSS");
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // getline strips the newline, so one byte is added back for each line.
        u.log_bytes += line.size() + 1;
        ++u.log_lines;
    }
    return u;
}

// Must be called for call 10 and for the final one; otherwise tenth or last keeps its zeros and
// the comparison says nothing. Line counts are kept just for calls with after_clean set.
void SoakFigures::record(int call, int calls, const Usage& before, const Usage& now, bool after_clean) {
    if (call == k_soak_first_measured) tenth = now;
    if (call == calls) last = now;
    if (after_clean) lines_per_call.push_back(now.log_lines - before.log_lines);
}

void SoakFigures::expect_steady(bool same_lines) const {
    EXPECT_EQ(last.descriptors, tenth.descriptors) << "descriptors grew between the 10th and the last call";
    // ASSERT leaves this function, so front() below is not reached with an empty list.
    ASSERT_FALSE(lines_per_call.empty());
    if (!same_lines) return;
    for (std::size_t i = 0; i < lines_per_call.size(); ++i)
        EXPECT_EQ(lines_per_call[i], lines_per_call.front())
            << "clean call " << i << " logged a different count of lines";
}

void SoakFigures::print(const char* kind, int calls, std::int64_t seconds) const {
    std::printf(
        "[soak] %s: calls=%d clean=%d refused=%d cut=%d silent=%d file_bytes=%llu seconds=%lld "
        "fds_10th=%d fds_last=%d rss_kb_10th=%ld rss_kb_last=%ld log_bytes_10th=%llu log_bytes_last=%llu "
        "log_lines_per_clean_call=%d\n",
        kind, calls, clean, refused, cut, silent, static_cast<unsigned long long>(file_bytes),
        static_cast<long long>(seconds), tenth.descriptors, last.descriptors, tenth.rss_kb, last.rss_kb,
        static_cast<unsigned long long>(tenth.log_bytes), static_cast<unsigned long long>(last.log_bytes),
        lines_per_call.empty() ? -1 : lines_per_call.front());
    // stdout is buffered when it is not a terminal; the flush puts the line out now.
    std::fflush(stdout);
}

}  // namespace cfy::test
