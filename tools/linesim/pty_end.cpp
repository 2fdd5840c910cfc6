/*
 * Runs one pseudo-terminal pair: it makes the pair, links its slave at the user's path, moves
 * bytes through the master and follows who has the slave open. open_pair() does the set-up both
 * for the constructor and for plug() after an unplug(). apply() turns watch events into a user
 * count, and user_present() changes only when that count reaches or leaves zero. The master is
 * non-blocking, so read_into() and write_from() do what they can now and leave the rest to the
 * caller's poll loop.
 */
#include "tools/linesim/pty_end.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace linesim {

namespace {

constexpr std::size_t k_read_chunk = 64 * 1024;

// Reads errno, so call it right after the system call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// 8 data bits, no parity, no flow control, no line editing or translation of any kind.
bool make_raw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables receiving. VMIN 1 with VTIME 0 lets
    // a blocking read return as soon as one byte is there.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// O_NOCTTY keeps the slave from becoming the simulator's own controlling terminal.
UniqueFd open_slave(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

PtyEnd::PtyEnd(std::string link_path, OpenWatch& watch) : m_link_path(std::move(link_path)) { open_pair(watch); }

// The link is made last, so a program that follows the path finds a slave that is already raw and
// already watched. A throw before that leaves no link at the path.
void PtyEnd::open_pair(OpenWatch& watch) {
    m_master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_master.valid()) {
        fail("cannot create a pseudo-terminal");
    }
    char name[128];
    if (grantpt(m_master.get()) != 0 || unlockpt(m_master.get()) != 0 ||
        ptsname_r(m_master.get(), name, sizeof name) != 0) {
        fail("cannot prepare a pseudo-terminal");
    }
    m_slave_path = name;
    if (fcntl(m_master.get(), F_SETFL, fcntl(m_master.get(), F_GETFL) | O_NONBLOCK) != 0 || !make_raw(m_master.get())) {
        fail("cannot set up " + m_slave_path);
    }
    m_slave = open_slave(m_slave_path);
    if (!m_slave.valid() || !make_raw(m_slave.get())) {
        fail("cannot set raw mode on " + m_slave_path);
    }
    m_watch = watch.add(m_slave_path);  // after our own open, which is not counted
    // When the watch could not be added, user_present() answers true without looking at the count.
    m_watched = m_watch >= 0;
    create_link();
}

PtyEnd::~PtyEnd() { remove_link(); }

// m_linked makes a second call harmless, as when the destructor follows unplug(). The target is
// compared first so that a link someone else has since put at the path stays.
void PtyEnd::remove_link() {
    if (!m_linked) {
        return;
    }
    m_linked = false;
    char target[256];
    // readlink adds no terminator, so the returned length bounds the view. A target cut at 255
    // bytes cannot match by accident, as a slave name here has at most 127 characters.
    const ssize_t length = ::readlink(m_link_path.c_str(), target, sizeof target - 1);
    if (length > 0 && m_slave_path == std::string_view(target, static_cast<std::size_t>(length))) {
        ::unlink(m_link_path.c_str());
    }
}

void PtyEnd::unplug() {
    remove_link();
    m_slave.reset();
    m_master.reset();
    m_watched = true;  // nobody is there until the new pair is made
    // Events that still carry the old slave's watch number no longer match and are ignored by
    // apply().
    m_watch = -1;
    m_users = 0;
}

void PtyEnd::plug(OpenWatch& watch) {
    if (plugged()) {
        return;
    }
    open_pair(watch);
}

// lstat looks at the link itself, not at what it points to, so a dangling link is found and
// replaced too. A missing path, ENOENT, is the normal case.
void PtyEnd::create_link() {
    struct stat status {};
    if (::lstat(m_link_path.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            throw std::runtime_error("refusing to replace " + m_link_path + ": it is not a symbolic link");
        }
        if (::unlink(m_link_path.c_str()) != 0) {
            fail("cannot remove the stale link " + m_link_path);
        }
    } else if (errno != ENOENT) {
        fail("cannot look at " + m_link_path);
    }
    if (::symlink(m_slave_path.c_str(), m_link_path.c_str()) != 0) {
        fail("cannot create the link " + m_link_path);
    }
    m_linked = true;
}

// Reports only a change between nobody and somebody. With two programs on the slave, the first
// close takes the count from 2 to 1 and returns false; the second takes it to 0, cleans the line
// and returns true.
bool PtyEnd::apply(const WatchEvent& event) {
    if (!m_watched) {
        return false;
    }
    const bool was_present = user_present();
    if (event.overflow) {
        m_users = std::max(m_users, 1);  // counts lost: assume someone is there
    } else if (event.watch != m_watch) {
        return false;
    } else if (event.opened) {
        ++m_users;
    } else {
        m_users = std::max(m_users - 1, 0);
    }
    if (was_present && !user_present()) {
        reset_line();
    }
    return was_present != user_present();
}

// Works through the held slave descriptor, which is still open when the last program has gone.
// TCIFLUSH drops only what waits to be read from the slave; bytes the program wrote can still be
// read from the master.
void PtyEnd::reset_line() const {
    tcflush(m_slave.get(), TCIFLUSH);
    make_raw(m_slave.get());
}

void PtyEnd::read_into(std::vector<std::uint8_t>& out, std::size_t limit) {
    std::size_t total = 0;
    while (total < limit) {
        const std::size_t old_size = out.size();
        const std::size_t wanted = std::min(limit - total, k_read_chunk);
        // Grows the buffer for the read and then cuts it to what arrived. With 65536 wanted and 10
        // read, `out` ends up 10 bytes longer; a failed read restores its old size.
        out.resize(old_size + wanted);
        const ssize_t got = ::read(m_master.get(), out.data() + old_size, wanted);
        out.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got > 0) {
            total += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nothing more for now
        }
    }
}

void PtyEnd::write_from(ByteQueue& queue) {
    while (!queue.empty()) {
        const auto bytes = queue.front();
        const ssize_t written = ::write(m_master.get(), bytes.data(), bytes.size());
        if (written > 0) {
            // A write may take only part of the bytes; the remainder stays at the front of the
            // queue and keeps its order.
            queue.pop(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the slave's input is full; poll for POLLOUT
        }
    }
}

}  // namespace linesim
