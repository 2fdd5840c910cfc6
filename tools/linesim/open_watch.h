// Tells when programs open and close the pseudo-terminal slaves (inotify). The events come
// in the order they happened, so a program that closes an end and another that opens it
// at once are seen as two changes, not as none.
#pragma once

#include "tools/linesim/unique_fd.h"

#include <string>
#include <vector>

namespace linesim {

struct WatchEvent {
    int watch = -1;         // what add() returned for the path
    bool opened = false;    // an open; otherwise a close
    bool overflow = false;  // events were lost; the counts can no longer be trusted
};

class OpenWatch {
public:
    OpenWatch();

    // Starts watching `path`; returns the watch number, or -1 when this system cannot.
    [[nodiscard]] int add(const std::string& path);
    // The descriptor to poll for readability; -1 when there is no watch at all.
    [[nodiscard]] int fd() const { return m_fd.get(); }
    // The events that have arrived, oldest first; empty when there are none.
    [[nodiscard]] std::vector<WatchEvent> take_events();

private:
    UniqueFd m_fd;
};

}  // namespace linesim
