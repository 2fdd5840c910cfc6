#include "platform/comm_tty.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comm_syscalls.h"

namespace cfy::platform {

namespace {

struct SpeedName {
    int baud;
    speed_t speed;
};
constexpr SpeedName k_speeds[] = {{300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},    {9600, B9600},
                                  {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

bool speed_for(int baud, speed_t& out) {
    for (const auto& s : k_speeds)
        if (s.baud == baud) {
            out = s.speed;
            return true;
        }
    return false;
}

constexpr unsigned k_pty_slave_first_major = 136;  // the kernel's pty slaves: majors 136..143
constexpr unsigned k_pty_slave_majors = 8;

// The kernel's exclusive mode as well, for a serial device: it also stops programs that
// ignore the lock. A pty keeps that mode while its far end is open, even after a killed
// program, so a pty has the lock alone.
bool wants_exclusive_mode(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && !is_pty_slave(st.st_rdev);
}

// A USB serial adapter holds received bytes up to its latency timer (16 ms) before passing
// them on, which with one block in flight at a time costs every block that wait. Asked,
// its driver hands them on at once. A pty or a driver without the setting refuses the
// request, and the port works as before.
void request_low_latency(int fd) {
    serial_struct serial{};
    if (comm_syscalls().ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)comm_syscalls().ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

bool is_pty_slave(dev_t device) {
    return major(device) >= k_pty_slave_first_major && major(device) < k_pty_slave_first_major + k_pty_slave_majors;
}

OpenResult TtyPort::open(const std::string& path) {
    const int fd = comm_syscalls().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return comm_open_failure(errno);
    const bool exclusive = wants_exclusive_mode(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        (exclusive && comm_syscalls().ioctl(fd, TIOCEXCL, nullptr) != 0 && errno != ENOTTY)) {
        const int error = errno;
        ::close(fd);
        return comm_open_failure(error);
    }
    request_low_latency(fd);
    return {std::unique_ptr<CommPort>(new TtyPort(fd, exclusive)), 0, {}};
}

// The exclusive mode is the device's, not the descriptor's: give it back for the next program.
TtyPort::~TtyPort() {
    if (m_exclusive) (void)comm_syscalls().ioctl(fd(), TIOCNXCL, nullptr);
}

int TtyPort::configure(int baud) {
    termios t{};
    if (::tcgetattr(fd(), &t) != 0) return comm_open_code(errno);
    speed_t speed = B9600;
    if (!speed_for(baud, speed)) return k_comm_bad_speed;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return k_comm_bad_speed;
    if (::tcsetattr(fd(), TCSANOW, &t) != 0) return comm_open_code(errno);
    return 0;
}

ssize_t TtyPort::os_write(const std::uint8_t* data, std::size_t size) {
    return comm_syscalls().write(fd(), data, size);
}

// Input only: what was already written goes out, so that the last acknowledgement of a
// connection reaches the other side when the port is closed right after it.
void TtyPort::os_discard_input() { ::tcflush(fd(), TCIFLUSH); }

}  // namespace cfy::platform
