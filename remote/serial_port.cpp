/*
 * Opens a line, either a TCP connection or a tty device, and hands it over as a PortHandle that
 * owns the descriptor. Failures travel the same way, as a closed handle carrying a message, so
 * callers test is_open instead of catching. Both openers ask for a descriptor that is non-blocking
 * and closed on exec.
 */
#include "remote/serial_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cfyremote {

namespace {

// A speed outside the list falls back to 9600; for example, 14400 gives B9600.
[[nodiscard]] speed_t speed_constant(int speed) {
    switch (speed) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

[[nodiscard]] std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

[[nodiscard]] PortHandle open_device(const std::string& path, int speed) {
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier.
    PortHandle port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port.is_open()) return PortHandle::failed(system_error("cannot open " + path));
    termios tio{};
    if (::tcgetattr(port.fd(), &tio) != 0) return PortHandle::failed(system_error(path + " is not a serial line"));
    ::cfmakeraw(&tio);
    // cfmakeraw does not touch stop bits or hardware flow control, so settings left by an earlier
    // user of the line are cleared here.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed_constant(speed));
    ::cfsetospeed(&tio, speed_constant(speed));
    if (::tcsetattr(port.fd(), TCSANOW, &tio) != 0) return PortHandle::failed(system_error("cannot set up " + path));
    ::tcflush(port.fd(), TCIOFLUSH);
    return port;
}

[[nodiscard]] PortHandle connect_tcp(const std::string& address) {
    // The last colon splits host from port, so an IPv6 host may contain colons: "::1:4000" gives
    // "::1" and "4000".
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
        return PortHandle::failed("tcp: needs HOST:PORT, not " + address);
    const std::string host = address.substr(0, colon);
    const std::string service = address.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return PortHandle::failed("cannot find " + address + ": " + ::gai_strerror(rc));
    PortHandle port = PortHandle::failed("cannot connect to " + address);
    for (const addrinfo* a = found; a && !port.is_open(); a = a->ai_next) {
        PortHandle candidate(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        // The socket is still blocking here, so connect returns with the outcome known. A
        // candidate that fails is closed as it goes out of scope, before the next address is
        // tried.
        if (candidate.is_open() && ::connect(candidate.fd(), a->ai_addr, a->ai_addrlen) == 0)
            port = std::move(candidate);
    }
    ::freeaddrinfo(found);
    if (!port.is_open()) return port;
    const int one = 1;
    ::setsockopt(port.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(port.fd(), F_SETFL, ::fcntl(port.fd(), F_GETFL) | O_NONBLOCK);
    return port;
}

}  // namespace

PortHandle::~PortHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

PortHandle& PortHandle::operator=(PortHandle&& other) noexcept {
    // Self-assignment must not close the descriptor. Otherwise the old one is closed first and the
    // source gives up its own, so that two handles never close the same one.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

PortHandle PortHandle::failed(std::string error) {
    PortHandle port;
    port.m_error = std::move(error);
    return port;
}

PortHandle open_port(const std::string& address, int speed) {
    if (address.starts_with("tcp:")) return connect_tcp(address.substr(4));
    return open_device(address, speed);
}

}  // namespace cfyremote
