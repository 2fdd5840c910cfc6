// One end of the line: a pseudo-terminal pair in raw mode whose slave is linked at the
// path the user gave. The simulator owns the master; programs open the link. A program
// closing the slave does not end anything: the master stays, and the next program to
// open the link gets a clean line.
#pragma once

#include "tools/linesim/byte_queue.hpp"
#include "tools/linesim/open_watch.hpp"
#include "tools/linesim/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

enum class ReadStatus {
    more,       // the master may have more to read later
    hung_up,    // the last program closed the slave
};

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
    [[nodiscard]] const std::string& link_path() const { return m_link_path; }
    // Whether a program has the slave open (always true where opens cannot be watched).
    [[nodiscard]] bool user_present() const { return m_present; }

    // Looks again whether a program has the slave open; true when that changed. When the
    // last program has gone, what it left unread is flushed and raw mode is restored.
    [[nodiscard]] bool refresh();

    // Appends up to `limit` bytes that the program wrote.
    ReadStatus read_into(std::vector<std::uint8_t>& out, std::size_t limit);
    // Writes as much of `queue` as the master takes now, and pops it.
    void write_from(ByteQueue& queue);

private:
    void create_link();
    void reset_slave() const;

    std::string m_link_path;
    UniqueFd m_master;
    std::string m_slave_path;
    UniqueFd m_held_slave;  // kept open only where opens cannot be watched
    bool m_watched = false;
    bool m_present = true;
    bool m_linked = false;
};

}  // namespace linesim
