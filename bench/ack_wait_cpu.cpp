// How much processor time the program spends while a block waits for its acknowledgement.
// A pty stands in for the line; the far end swallows the first copy of a block and
// acknowledges the second, so the sender waits the full 200 ticks (about 11 s) once.
// Usage: bench_ack_wait_cpu [poll]   ("poll": with the Modem Connection dialog open, so
// the wait also lets the user's events through in short slices).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "core/settings.h"
#include "diag/log.h"
#include "link/comport.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/kit/headless.h"
#include "screens/link_screen.h"

namespace {

constexpr std::size_t k_data_size = 1024;
constexpr std::size_t k_frame_size = k_data_size + 6;  // 'a' needs no escape

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The far end: reads everything; after the second copy of the block, answers ACK.
void far_end(int master, std::atomic<bool>& stop) {
    std::size_t seen = 0;
    std::uint8_t buffer[4096];
    while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) continue;
        const std::size_t before = seen;
        seen += static_cast<std::size_t>(n);
        if (before < 2 * k_frame_size && seen >= 2 * k_frame_size) {
            const std::uint8_t ack = 0x06;
            if (::write(master, &ack, 1) != 1) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool poll_user = argc > 1 && std::strcmp(argv[1], "poll") == 0;
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::setenv("CFY_COM1", name, 1);
    cfy::kit::HeadlessBackend kit;
    cfy::core::settings_defaults();
    cfy::screens::install_link_screen();
    if (cfy::link::comopen(1, 6) != 0) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    if (poll_user) cfy::link::conndlg_open();
    cfy::link::link_reset_sequence();

    std::atomic<bool> stop{false};
    std::thread peer(far_end, master, std::ref(stop));
    const std::vector<std::uint8_t> data(k_data_size, 'a');

    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    cfy::link::blksend('D', data);
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

    stop = true;
    peer.join();
    cfy::link::comclose();
    const auto& stats = cfy::diag::block_stats();
    std::printf("mode: %s\nwall: %.2f s\ncpu (user+sys): %.4f s\ncpu share: %.3f %% of a core\nretries: %d\n",
                poll_user ? "polling the user every 50 ms" : "plain wait", wall, cpu, 100.0 * cpu / wall,
                stats.sent_retries);
    ::close(slave);
    ::close(master);
    return 0;
}
