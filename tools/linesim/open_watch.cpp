/*
 * Uses a non-blocking inotify descriptor to turn opens and closes of watched paths into WatchEvent
 * entries.
 */
#include "tools/linesim/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace linesim {

OpenWatch::OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

int OpenWatch::add(const std::string& path) {
    return m_fd.valid() ? inotify_add_watch(m_fd.get(), path.c_str(), IN_OPEN | IN_CLOSE) : -1;
}

std::vector<WatchEvent> OpenWatch::take_events() {
    std::vector<WatchEvent> events;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    // Reads until nothing is pending; the non-blocking read then returns -1 and ends the loop.
    while (m_fd.valid() && (got = ::read(m_fd.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // Each record is a fixed header plus len bytes of name, so the step varies.
            at += static_cast<ssize_t>(sizeof event + event.len);
            // An overflow belongs to no watch, hence -1.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                events.push_back({-1, false, true});
            } else if ((event.mask & (IN_OPEN | IN_CLOSE)) != 0) {
                events.push_back({event.wd, (event.mask & IN_OPEN) != 0, false});
            }
        }
    }
    return events;
}

}  // namespace linesim
