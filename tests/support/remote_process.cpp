/*
 * Carries a line between two loopback TCP ports, runs a program as a child process and speaks raw
 * blocks as a caller. LoopbackLine's thread copies bytes between the current connection of each
 * end and looks at its stop flag between short polls. run_child() collects both output pipes until
 * they close or the child is killed, then reaps it. RawCaller has no thread: its methods call
 * read_for(), which feeds m_reader, whose callbacks fill the queues of blocks and control bytes
 * that connect(), send() and receive() wait on. connect() comes first, as it sets the block number
 * back to its start.
 */
#include "tests/support/remote_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cfy::test {

namespace {

constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t ACK = 0x06;
// The longest single poll in the loops below, and so about how late they notice a stop flag or a
// deadline.
constexpr int k_slice_ms = 20;
// How long send() waits for its ACK and receive() for a block.
constexpr int k_wait_ms = 5000;

// Reports nothing: on an error other than EINTR or EAGAIN the rest is dropped, and send() notices
// it just by getting no ACK.
void write_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

std::int64_t now_ms() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines made from it hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LoopbackLine::LoopbackLine() {
    for (int end = 0; end < 2; ++end) {
        m_listen[end] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, so the kernel picks a free port, and getsockname below tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(m_listen[end], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen[end], 4) != 0 ||
            ::getsockname(m_listen[end], reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ADD_FAILURE() << "cannot listen on loopback: errno " << errno;
            return;
        }
        m_ports[end] = ntohs(a.sin_port);
    }
    m_thread = std::thread([this] { run(); });
}

LoopbackLine::~LoopbackLine() {
    m_stop = true;
    // After a failed listen the constructor returned without starting a thread, and joining one
    // that is not joinable would throw.
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_listen)
        if (fd >= 0) ::close(fd);
}

std::string LoopbackLine::address(int end) const { return "tcp:127.0.0.1:" + std::to_string(m_ports[end]); }

void LoopbackLine::run() {
    int connection[2] = {-1, -1};
    std::uint8_t buffer[4096];
    // Forwards what an end has received; false when that end has closed.
    auto forward = [&](int end, int flags) {
        for (;;) {
            const ssize_t n = ::recv(connection[end], buffer, sizeof buffer, flags);
            // Zero bytes means an orderly close. The three errors excepted here just mean nothing
            // to read now, so the connection is kept.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
            if (n < 0) return true;
            if (connection[1 - end] >= 0) write_all(connection[1 - end], Bytes(buffer, buffer + n));
            // poll promised one read without blocking, and a second might block, so a plain call
            // stops here. With MSG_DONTWAIT the loop goes on until the socket is empty or closed.
            if (!(flags & MSG_DONTWAIT)) return true;
        }
    };
    while (!m_stop) {
        pollfd p[4] = {
            {connection[0], POLLIN, 0}, {connection[1], POLLIN, 0}, {m_listen[0], POLLIN, 0}, {m_listen[1], POLLIN, 0}};
        if (::poll(p, 4, k_slice_ms) <= 0) continue;
        // Data is handled before new connections are accepted, so revents still belongs to the
        // connection it was polled for.
        for (int end = 0; end < 2; ++end) {
            if (connection[end] >= 0 && (p[end].revents & (POLLIN | POLLHUP | POLLERR)) && !forward(end, 0)) {
                ::close(connection[end]);
                connection[end] = -1;
            }
        }
        for (int end = 0; end < 2; ++end) {
            if (!(p[2 + end].revents & POLLIN)) continue;
            const int fd = ::accept4(m_listen[end], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // A new connection replaces the old one, whose last bytes still go through.
            if (connection[end] >= 0) {
                (void)forward(end, MSG_DONTWAIT);
                ::close(connection[end]);
            }
            connection[end] = fd;
        }
    }
    for (int fd : connection)
        if (fd >= 0) ::close(fd);
}

// Forks and execs the program, then reads both pipes in one loop, so a child that fills one of
// them is not stuck while the other is being read. Without pipes it returns the default result,
// with status -1 and killed false.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit,
                      const std::atomic<bool>* give_up) {
    ChildResult result;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
    // Built before the fork, because the child of a threaded process may call just
    // async-signal-safe functions until execv, and allocating memory is not one. argv points into
    // these strings, so words must not change afterwards.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const std::int64_t deadline = now_ms() + limit.count();
    // A pipe counts as open until a read returns no bytes. End of file needs every write end shut,
    // which is why the parent closed its own copies above.
    int open_pipes = 2;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char buffer[4096];
    while (open_pipes > 0) {
        // Tested on each pass, so a child that keeps writing output cannot outrun the limit.
        if (now_ms() > deadline || (give_up && *give_up)) {
            ::kill(pid, SIGKILL);
            result.killed = true;
            break;
        }
        if (::poll(p, 2, k_slice_ms) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(p[i].fd);
                // poll ignores a negative descriptor, and the clean-up after the loop skips it
                // too, so it is not closed twice.
                p[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& f : p)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal keeps status -1. When execv fails, the child's _exit(127) shows up
    // here as status 127.
    if (!result.killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

RawCaller::RawCaller(int tcp_port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(tcp_port));
    // After a failed connection m_fd is -1: writes to it fail and poll merely waits, so connect()
    // uses up its tries and returns false.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
    // Both callbacks hold this, so the object must stay at its address while the reader is in use.
    m_reader.on_frame = [this](const WireFrame& f) { m_frames.push_back(f); };
    m_reader.on_control = [this](std::uint8_t b) { m_controls.push_back(b); };
}

RawCaller::~RawCaller() { close(); }

void RawCaller::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Makes one poll and at most one read. A timeout, an error or a closed connection adds nothing to
// the queues, so callers judge by their own deadline.
void RawCaller::read_for(int timeout_ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n > 0) m_reader.feed(std::span(buffer, static_cast<std::size_t>(n)));
}

bool RawCaller::connect() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Control bytes queued before this ENQ must not pass for its answer.
        m_controls.clear();
        write_all(m_fd, Bytes{ENQ});
        const std::int64_t deadline = now_ms() + 1000;
        while (now_ms() < deadline) {
            read_for(k_slice_ms);
            for (std::uint8_t b : m_controls)
                if (b == ACK) {
                    m_controls.clear();
                    // The first block after a connection carries number 0x30.
                    m_seq = 0x30;
                    return true;
                }
        }
    }
    return false;
}

// Sends the block once and does not repeat it. Control bytes other than ACK are passed over, and
// without an ACK m_seq stays, so the next block goes out under the same number.
bool RawCaller::send(std::uint8_t type, const Bytes& data) {
    m_controls.clear();
    write_all(m_fd, wire_block(static_cast<std::uint8_t>(m_seq), type, data));
    const std::int64_t deadline = now_ms() + k_wait_ms;
    while (now_ms() < deadline) {
        read_for(k_slice_ms);
        for (std::uint8_t b : m_controls)
            if (b == ACK) {
                m_controls.clear();
                // Numbers run from 0x30 to 0x37 and wrap: 0x37 + 1 is 0x38, and the mask makes
                // that 0x30.
                m_seq = ((m_seq + 1) & 0x37);
                return true;
            }
    }
    return false;
}

// Blocks that arrived during an earlier wait, such as the one in send(), are queued and returned
// first. The ACK goes out when a block is taken here, not when it arrives.
std::optional<WireFrame> RawCaller::receive() {
    const std::int64_t deadline = now_ms() + k_wait_ms;
    while (m_frames.empty() && now_ms() < deadline) read_for(k_slice_ms);
    if (m_frames.empty()) return std::nullopt;
    WireFrame f = m_frames.front();
    m_frames.pop_front();
    write_all(m_fd, Bytes{ACK});
    return f;
}

// Also stops when no block comes in time or a "Y" gets no ACK, and then returns what it has; the
// caller must check the type of the last block to know that the series was complete.
std::vector<WireFrame> RawCaller::receive_series() {
    std::vector<WireFrame> series;
    while (std::optional<WireFrame> f = receive()) {
        series.push_back(*f);
        if (f->type == '*' || f->type == 'E') break;
        if (!send('Y', {})) break;
    }
    return series;
}

}  // namespace cfy::test
