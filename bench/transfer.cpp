// End-to-end transfer driver: the program's real Control-side and Answer-side code moving
// one file over a serial line (a pty of linesim, or any device), against the peer.
//
//   bench_transfer control put|get --port PATH --file PATH [--name NAME] [--password TEXT]
//                  [--progress SECONDS]
//       Control side against `cfyremote answer`: connects, then "put" sends FILE into the
//       remote's current folder as NAME (default: FILE's name), "get" fetches NAME from
//       there into FILE. Text to Text: a plain copy, so no translation time counts.
//       --progress reads the Conversion Status screen's bar every SECONDS and, once the
//       file is in, sets the time left it showed against the time the rest really took.
//   bench_transfer answer --port PATH --dir DIR [--password TEXT]
//       Answer side for `cfyremote call ... get|put ...`: serves DIR as drive C for one
//       call and ends when the remote says good-bye.
//
// Prints key=value lines: transfer_s (the file request alone: in Control mode the
// FS_PUT_FILE or FS_GET_FILE request, in Answer mode the longest request served, from its
// first byte to the host's return to idle), cpu_s (user + system of the whole process),
// maxrss_kb (its peak resident memory) and fs_error. Exit status 0 when the request
// succeeded.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/comm_tty.h"
#include "platform/dos.h"
#include "platform/kit/headless.h"
#include "screens/answer_status.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_engine.h"

namespace {

constexpr std::int16_t k_text_format = 41;  // Text to Text is copied as it is
constexpr int k_speed_index = 7;            // over a pty the speed is only a setting
constexpr int k_bar_control = 14;           // the Conversion Status screen's bar line

struct Options {
    std::string role;  // control, answer
    std::string verb;  // put, get (control)
    std::string port;
    std::string file;
    std::string name;
    std::string dir;
    std::string password = "bench";
    double progress_every_s = 0;  // 0: the bar is not watched
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "bench_transfer: %s\n"
                 "usage: bench_transfer control put|get --port PATH --file PATH [--name NAME] [--password TEXT]\n"
                 "                      [--progress SECONDS]\n"
                 "       bench_transfer answer --port PATH --dir DIR [--password TEXT]\n",
                 problem);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    if (i < args.size()) o.role = args[i++];
    if (o.role == "control" && i < args.size()) o.verb = args[i++];
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) usage("an option needs a value");
        const std::string& v = args[++i];
        if (a == "--port") o.port = v;
        else if (a == "--file") o.file = v;
        else if (a == "--name") o.name = v;
        else if (a == "--dir") o.dir = v;
        else if (a == "--password") o.password = v;
        else if (a == "--progress") o.progress_every_s = std::atof(v.c_str());
        else usage("unknown option");
    }
    if (o.port.empty()) usage("--port is required");
    if (o.role == "control") {
        if (o.verb != "put" && o.verb != "get") usage("control takes put or get");
        if (o.file.empty()) usage("--file is required");
        if (o.name.empty()) o.name = std::filesystem::path(o.file).filename().string();
    } else if (o.role == "answer") {
        if (o.dir.empty()) usage("--dir is required");
    } else {
        usage("the role is control or answer");
    }
    return o;
}

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void report(double transfer_s, int fs_error) {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    std::printf("transfer_s=%.6f\ncpu_s=%.6f\nmaxrss_kb=%ld\nfs_error=%d\n", transfer_s, cpu, u.ru_maxrss, fs_error);
    std::fflush(stdout);
}

// The program's settings for a direct cable on COM1, which opens `port`.
void configure(const Options& o, cfy::core::Mode mode, const std::string& drive_folder) {
    ::setenv("CFY_COM1", o.port.c_str(), 1);
    ::setenv("CFY_DRIVES", ("C=" + drive_folder).c_str(), 1);
    (void)cfy::platform::dos_configure_from_environment();
    cfy::core::settings_defaults();
    // The screens the program shows while files move, as the program installs them.
    cfy::screens::install_host_screen();
    cfy::xfer::install_transfer_screen();
    cfy::core::Settings& s = cfy::core::settings();
    s.mode = mode;
    s.via = cfy::core::k_via_direct;
    s.port = 1;
    s.speed = k_speed_index;
    s.set_password(o.password);
}

// What the Conversion Status bar showed at one moment: seconds into the request, its
// percentage and its time left.
struct BarSample {
    double at_s = 0;
    int percent = -1;
    int left_s = -1;
};

struct BarWatch {
    double every_s = 0;
    std::chrono::steady_clock::time_point start;
    std::vector<BarSample> samples;
};

BarWatch& bar_watch() {
    static BarWatch w;
    return w;
}

// "[###...]  41%  5:17 left" or "... 1:05:17 left": the percentage and the seconds left.
BarSample read_bar(const std::string& bar) {
    BarSample sample;
    const std::size_t close = bar.find(']');
    if (close == std::string::npos) return sample;
    sample.percent = std::atoi(bar.c_str() + close + 1);
    int h = 0, m = 0, sec = 0;
    const char* time = bar.c_str() + bar.find('%', close) + 1;
    if (std::sscanf(time, " %d:%d:%d left", &h, &m, &sec) == 3) sample.left_s = h * 3600 + m * 60 + sec;
    else if (std::sscanf(time, " %d:%d left", &m, &sec) == 2) sample.left_s = m * 60 + sec;
    return sample;
}

// The progress poll: notes the bar every so often; never asks to stop.
int watch_bar(int) {
    BarWatch& w = bar_watch();
    const double at = seconds_between(w.start, std::chrono::steady_clock::now());
    if (!w.samples.empty() && at - w.samples.back().at_s < w.every_s) return 0;
    const cfy::kit::WindowId screen = cfy::kit::kit_find_dialog(cfy::core::k_conversion_status_dialog);
    BarSample sample = read_bar(cfy::kit::kit_get_control_text(screen, k_bar_control));
    sample.at_s = at;
    if (sample.left_s >= 0) w.samples.push_back(sample);
    return 0;
}

void start_bar_watch(double every_s) {
    BarWatch& w = bar_watch();
    w.every_s = every_s;
    w.start = std::chrono::steady_clock::now();
    (void)cfy::xfer::openConversionStatus();
    cfy::xfer::set_status_poll(watch_bar);
}

// Each sample's time left against the time the rest of the file then took.
void report_bar_watch(double transfer_s) {
    double worst = 0;
    for (const BarSample& sample : bar_watch().samples) {
        const double rest = transfer_s - sample.at_s;
        const double off = rest >= 1 ? (sample.left_s - rest) / rest * 100 : 0;
        std::printf("bar_at_s=%.1f percent=%d left_s=%d rest_s=%.1f off_pct=%.1f\n", sample.at_s, sample.percent,
                    sample.left_s, rest, off);
        // The first seconds estimate from a block or two: judged from 5 % on.
        if (sample.percent >= 5 && rest >= 10) worst = std::max(worst, std::abs(off));
    }
    std::printf("bar_worst_off_pct=%.1f\n", worst);
}

int run_control(const Options& o) {
    const std::filesystem::path file = std::filesystem::absolute(o.file);
    const std::string pc_name = file.filename().string();
    configure(o, cfy::core::k_mode_control, file.parent_path().string());

    cfy::fs::FsRequest local;
    local.op = cfy::fs::FS_OPEN;
    cfy::fs::localfs_Request(local);
    if (local.fsError != 0) {
        std::fprintf(stderr, "bench_transfer: the PC folder did not open (%d)\n", local.fsError);
        return 1;
    }
    cfy::fs::FsRequest remote;
    remote.op = cfy::fs::FS_OPEN;
    if (cfy::fs::remotefs_Request(remote) != 0) {
        std::fprintf(stderr, "bench_transfer: connecting failed (%d)\n", remote.fsError);
        return 1;
    }

    cfy::fs::TransferDescriptor d;
    d.srcFormat = k_text_format;
    d.dstFormat = k_text_format;
    d.localFs = &local;
    std::unique_ptr<cfy::fs::FileEntry> destination = cfy::fs::new_entry();
    destination->kind = cfy::fs::KIND_FILE;
    destination->type = {'T', 'E', 'X', 'T'};
    destination->creator = {'t', 't', 'x', 't'};
    if (o.verb == "put") {
        d.srcEntry = cfy::fs::findByName(local.catalogue, pc_name);
        destination->name = o.name;
        remote.op = cfy::fs::FS_PUT_FILE;
    } else {
        d.srcEntry = cfy::fs::findByName(remote.catalogue, o.name);
        destination->name = pc_name;
        remote.op = cfy::fs::FS_GET_FILE;
    }
    if (d.srcEntry == nullptr) {
        std::fprintf(stderr, "bench_transfer: no file %s to send\n",
                     o.verb == "put" ? pc_name.c_str() : o.name.c_str());
        return 1;
    }
    d.dstEntry = std::move(destination);
    remote.descriptor = &d;
    if (o.progress_every_s > 0) start_bar_watch(o.progress_every_s);
    const auto start = std::chrono::steady_clock::now();
    const int error = cfy::fs::remotefs_Request(remote);
    const auto end = std::chrono::steady_clock::now();
    if (o.progress_every_s > 0) report_bar_watch(seconds_between(bar_watch().start, end));

    remote.op = cfy::fs::FS_CLOSE;
    remote.descriptor = nullptr;
    (void)cfy::fs::remotefs_Request(remote);
    local.op = cfy::fs::FS_CLOSE;
    cfy::fs::localfs_Request(local);
    report(seconds_between(start, end), error);
    return error == 0 ? 0 : 1;
}

// A port that notes when bytes first arrive after the host last went idle, so that the
// time of a request is measured from its first byte.
class ArrivalPort final : public cfy::platform::CommPort {
public:
    explicit ArrivalPort(std::unique_ptr<cfy::platform::CommPort> port) : m_port(std::move(port)) {}
    int configure(int baud) override { return m_port->configure(baud); }
    std::size_t pending() override { return noted(m_port->pending()); }
    int read_byte() override { return m_port->read_byte(); }
    std::span<const std::uint8_t> buffered() override { return m_port->buffered(); }
    void consume(std::size_t n) override { m_port->consume(n); }
    void write(std::span<const std::uint8_t> bytes) override { m_port->write(bytes); }
    bool flush() override { return m_port->flush(); }
    bool send(std::span<const std::uint8_t> bytes) override { return m_port->send(bytes); }
    bool wait_readable(std::int64_t deadline_ms) override { return noted(m_port->wait_readable(deadline_ms)) != 0; }
    void purge() override { m_port->purge(); }
    int take_read_error() override { return m_port->take_read_error(); }
    int last_write_error() const override { return m_port->last_write_error(); }
    int id() const override { return m_port->id(); }

    // Watch for the next arrival; the time of the one before, or nothing.
    static std::optional<std::chrono::steady_clock::time_point> rearm() {
        const auto seen = s_arrival;
        s_arrival.reset();
        s_armed = true;
        return seen;
    }

private:
    template <typename T>
    T noted(T result) {
        if (result && s_armed) {
            s_arrival = std::chrono::steady_clock::now();
            s_armed = false;
        }
        return result;
    }
    std::unique_ptr<cfy::platform::CommPort> m_port;
    static inline bool s_armed = false;
    static inline std::optional<std::chrono::steady_clock::time_point> s_arrival;
};

int run_answer(const Options& o) {
    configure(o, cfy::core::k_mode_answer, std::filesystem::absolute(o.dir).string());
    cfy::platform::set_comm_opener([](const std::string& device) {
        cfy::platform::OpenResult r = cfy::platform::TtyPort::open(device);
        if (r.port) r.port = std::make_unique<ArrivalPort>(std::move(r.port));
        return r;
    });
    double longest_s = 0;
    const auto idle = [&longest_s] {
        // One call is served; after its good-bye the host ends instead of waiting again.
        cfy::fs::host_request_end();
        if (const auto arrival = ArrivalPort::rearm())
            longest_s = std::max(longest_s, seconds_between(*arrival, std::chrono::steady_clock::now()));
        return 0;
    };
    cfy::fs::FsRequest local;
    cfy::fs::hostServe(local, idle);
    const int error = cfy::diag::error_state().errorNo;
    const int served = error == 121 ? 0 : error;  // 121: the remote said good-bye
    report(longest_s, served);
    return served == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    cfy::kit::HeadlessBackend kit;
    return o.role == "control" ? run_control(o) : run_answer(o);
}
