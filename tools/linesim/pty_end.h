// One end of the line: a pseudo-terminal pair in raw mode whose slave is linked at the
// path the user gave. The simulator owns the master and keeps one slave descriptor open
// itself, so the master never hangs up: a program closing the link ends nothing, and the
// next program to open it gets a clean line. Who has the slave open is counted from the
// open and close events of an OpenWatch.
#pragma once

#include "tools/linesim/byte_queue.h"
#include "tools/linesim/open_watch.h"
#include "tools/linesim/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

class PtyEnd {
public:
    // Creates the pair and the link, replacing a stale symbolic link at link_path; never
    // replaces anything else. Throws std::runtime_error, leaving nothing behind.
    PtyEnd(std::string link_path, OpenWatch& watch);
    // Removes the link if it still points at this end's slave.
    ~PtyEnd();
    PtyEnd(const PtyEnd&) = delete;
    PtyEnd& operator=(const PtyEnd&) = delete;

    [[nodiscard]] int master_fd() const { return m_master.get(); }
    [[nodiscard]] const std::string& slave_path() const { return m_slave_path; }
    // Whether a program has the slave open (always true where opens cannot be watched).
    [[nodiscard]] bool user_present() const { return !m_watched || m_users > 0; }

    // Takes one event of the watch; true when it changed user_present(). Events of other
    // ends are ignored. When the last program has gone, what it left unread is flushed
    // and raw mode is restored.
    [[nodiscard]] bool apply(const WatchEvent& event);

    // As an adapter pulled out: the link goes and the pair is closed, so that a program
    // that has the end open gets a hang-up. Nobody counts as present until plug().
    void unplug();
    // As an adapter plugged back: a new pair, linked at the same path.
    void plug(OpenWatch& watch);
    [[nodiscard]] bool plugged() const { return m_master.valid(); }

    // Appends up to `limit` bytes that programs wrote.
    void read_into(std::vector<std::uint8_t>& out, std::size_t limit);
    // Writes as much of `queue` as the master takes now, and pops it.
    void write_from(ByteQueue& queue);

private:
    void open_pair(OpenWatch& watch);
    void remove_link();
    void create_link();
    void reset_line() const;

    std::string m_link_path;
    UniqueFd m_master;
    std::string m_slave_path;
    UniqueFd m_slave;  // held so that the master never hangs up
    int m_watch = -1;
    bool m_watched = false;
    int m_users = 0;  // open descriptions of the slave other than m_slave
    bool m_linked = false;
};

}  // namespace linesim
