// The run-time control of the far end: a FIFO that takes one command per line, e.g.
// `echo busy > FIFO`. It is opened for reading and writing, so that writers coming and
// going never make it look closed.
#pragma once

#include "tools/linesim/unique_fd.h"

#include <string>
#include <vector>

namespace linesim {

class ControlFifo {
public:
    // Creates the FIFO, replacing a stale FIFO at `path` but nothing else. Throws
    // std::runtime_error.
    explicit ControlFifo(std::string path);
    // Removes the FIFO.
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    [[nodiscard]] int fd() const { return m_fd.get(); }
    // The complete lines written since the last call; over-long lines are dropped.
    [[nodiscard]] std::vector<std::string> read_lines();

private:
    static constexpr std::size_t k_max_line = 256;

    std::string m_path;
    UniqueFd m_fd;
    std::string m_partial;
    bool m_overlong = false;
};

}  // namespace linesim
