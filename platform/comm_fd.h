// A port on a file descriptor: reads and waits through the replaceable system calls.
#pragma once

#include "platform/comm_buffered.h"

namespace cfy::platform {

class FdPort : public BufferedPort {
public:
    explicit FdPort(int fd) : m_fd(fd) {}
    ~FdPort() override;
    FdPort(const FdPort&) = delete;
    FdPort& operator=(const FdPort&) = delete;
    int id() const override { return m_fd; }

protected:
    ssize_t os_read(std::uint8_t* buffer, std::size_t size) override;
    int os_wait(short events, int timeout_ms) override;
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Maps an errno value of opening a device to a failure code of comm.h.
[[nodiscard]] int comm_open_code(int error);
// The failure of opening a device with that errno value, as OpenResult carries it.
[[nodiscard]] OpenResult comm_open_failure(int error);

}  // namespace cfy::platform
