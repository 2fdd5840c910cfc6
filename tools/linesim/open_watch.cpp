#include "tools/linesim/open_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

namespace linesim {

OpenWatch::OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool OpenWatch::add(const std::string& path)
{
    return m_fd.valid() && inotify_add_watch(m_fd.get(), path.c_str(), IN_OPEN) >= 0;
}

void OpenWatch::drain()
{
    alignas(inotify_event) char events[4096];
    while (m_fd.valid() && ::read(m_fd.get(), events, sizeof events) > 0) {
    }
}

}  // namespace linesim
