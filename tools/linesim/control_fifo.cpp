/*
 * Owns a FIFO on disk from construction to destruction and cuts what is written to it into lines.
 * An unfinished line stays in m_partial between calls, so a command split over several writes
 * comes out whole.
 */
#include "tools/linesim/control_fifo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace linesim {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

ControlFifo::ControlFifo(std::string path) : m_path(std::move(path)) {
    struct stat status {};
    // lstat looks at the path itself, so a symbolic link is refused even when it points to a FIFO.
    if (::lstat(m_path.c_str(), &status) == 0) {
        if (!S_ISFIFO(status.st_mode)) {
            throw std::runtime_error("refusing to replace " + m_path + ": it is not a FIFO");
        }
        if (::unlink(m_path.c_str()) != 0) {
            fail("cannot remove the stale FIFO " + m_path);
        }
    }
    if (::mkfifo(m_path.c_str(), 0600) != 0) {
        fail("cannot create the FIFO " + m_path);
    }
    m_fd.reset(::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!m_fd.valid()) {
        // The destructor does not run when a constructor throws, so the FIFO is removed here;
        // unlink may change errno, which fail() still has to report.
        const int saved = errno;
        ::unlink(m_path.c_str());
        errno = saved;
        fail("cannot open the FIFO " + m_path);
    }
}

ControlFifo::~ControlFifo() {
    struct stat status {};
    if (::lstat(m_path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        ::unlink(m_path.c_str());
    }
}

std::vector<std::string> ControlFifo::read_lines() {
    std::vector<std::string> lines;
    char buffer[1024];
    ssize_t got = 0;
    // The descriptor does not block, so a drained FIFO makes read return -1 and ends the loop.
    while ((got = ::read(m_fd.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!m_overlong) {
                    lines.push_back(m_partial);
                }
                m_partial.clear();
                m_overlong = false;
            } else if (m_partial.size() < k_max_line) {
                m_partial += c;
            } else {
                // A line of exactly 256 characters passes; the 257th marks it to be dropped at its
                // newline.
                m_overlong = true;
            }
        }
    }
    return lines;
}

}  // namespace linesim
