// Tells when a program opens one of the pseudo-terminal slaves. Closing is seen on the
// master (POLLHUP), but an open is not, and polling a hung-up master would spin; so the
// slaves are watched for opens instead (inotify), and the master is left out of the poll
// set while nobody has its slave open.
#pragma once

#include "tools/linesim/unique_fd.hpp"

#include <string>

namespace linesim {

class OpenWatch {
public:
    OpenWatch();

    // Starts watching `path` for opens; false when this system cannot.
    [[nodiscard]] bool add(const std::string& path);
    // The descriptor to poll for readability; -1 when there is no watch at all.
    [[nodiscard]] int fd() const { return m_fd.get(); }
    // Throws away the pending events; the caller then looks at every end again.
    void drain();

private:
    UniqueFd m_fd;
};

}  // namespace linesim
