/*
 * Carries a port over a TCP connection: a device string is split into host and port, the host is
 * resolved, and its addresses are tried in turn until one connects. The connected socket then
 * belongs to a TcpPort, which inherits reading and waiting and adds its own sending and
 * discarding.
 */
#include "platform/comm_tcp.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cfy::platform {

namespace {

constexpr std::string_view k_prefix = "tcp:";

// Connects one address without blocking longer than the connect time-out: the socket or -1
// with errno.
int connect_one(const addrinfo& a) {
    // The socket stays non-blocking after the connect, since the port's reads and writes must
    // return EAGAIN rather than wait.
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) return -1;
    int error = 0;
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n;
            do n = comm_syscalls().poll(&p, 1, k_connect_timeout_ms);
            while (n < 0 && errno == EINTR);
            // Writable means only that the attempt has ended. SO_ERROR tells how, and its 0 on
            // success replaces the EINPROGRESS still held in error.
            socklen_t len = sizeof error;
            if (n == 0) error = ETIMEDOUT;
            else if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = error;
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // one block, then wait for its ACK
    return fd;
}

}  // namespace

bool parse_tcp_device(const std::string& device, TcpAddress& out) {
    if (device.compare(0, k_prefix.size(), k_prefix) != 0) return false;
    const std::string rest = device.substr(k_prefix.size());
    // The last colon divides host from port, so an IPv6 literal keeps its own: "tcp:[::1]:4000"
    // gives "[::1]" and "4000", and the host then loses its brackets.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = rest.substr(0, colon);
    std::string port = rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Five digits at most keep the number below 100000, so the sum cannot overflow before the
    // range check.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    long number = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
    out = TcpAddress{host, port};
    return true;
}

OpenResult TcpPort::open(const TcpAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (const int error = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &list); error != 0 || !list)
        return {nullptr, k_comm_no_hardware, error != 0 ? ::gai_strerror(error) : "no address"};
    int error = ECONNREFUSED;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        const int fd = connect_one(*a);
        if (fd >= 0) {
            ::freeaddrinfo(list);
            // The constructor is private, which rules out std::make_unique here.
            return {std::unique_ptr<CommPort>(new TcpPort(fd)), 0, {}};
        }
        // When no address connects, the failure of the last one tried is reported.
        error = errno;
    }
    ::freeaddrinfo(list);
    return comm_open_failure(error);
}

ssize_t TcpPort::os_write(const std::uint8_t* data, std::size_t size) { return comm_syscalls().send(fd(), data, size); }

// Reads and drops what the socket holds now.
void TcpPort::os_discard_input() {
    std::uint8_t scratch[4096];
    // The limit of 64 reads, at most 256 KiB, lets the call end even when the far end keeps
    // sending.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = comm_syscalls().read(fd(), scratch, sizeof scratch);
        if (n <= 0) return;
    }
}

}  // namespace cfy::platform
