// linesim: a serial line between two pseudo-terminals, with speed, latency, noise and an
// optional Hayes-style modem on end A. See tools/linesim/README.md.
#include "tools/linesim/line_stats.h"
#include "tools/linesim/options.h"
#include "tools/linesim/simulator.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

namespace {

// Tells whether the whole text reached the file, after replacing what the file held before.
bool write_stats_file(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fputs(text.c_str(), file) >= 0;
    // The file is closed even when writing failed, and the close counts too: buffered text may
    // only hit a full disk at that point.
    return std::fclose(file) == 0 && written;
}

}  // namespace

// Exit status 2 means a bad command line, 1 a failure while running or writing the statistics, and
// 0 success, help and version included.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const linesim::ParseResult parsed = linesim::parse_options(args);
    if (!parsed.options) {
        std::fprintf(stderr, "linesim: %s\n%s", parsed.error.c_str(), linesim::usage_text().c_str());
        return 2;
    }
    const linesim::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(linesim::usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("linesim %s\n", CFY_VERSION);
        return 0;
    }
    std::string report;
    // Covers construction as well as the run, so an exception from either ends in a message and
    // status 1, with no report printed.
    try {
        linesim::Simulator simulator(options);
        report = linesim::format_report(simulator.run(stdout));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "linesim: %s\n", error.what());
        return 1;
    }
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (!options.stats_path.empty() && !write_stats_file(options.stats_path, report)) {
        std::fprintf(stderr, "linesim: cannot write %s\n", options.stats_path.c_str());
        return 1;
    }
    return 0;
}
