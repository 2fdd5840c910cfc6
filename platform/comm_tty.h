// A serial device or a pty, opened raw. The device is locked for this process while it is
// open, so a second program (or a second open) finds it busy; a serial device is also put
// in the kernel's exclusive mode.
#pragma once

#include <string>

#include <sys/types.h>

#include "platform/comm_fd.h"

namespace cfy::platform {

class TtyPort final : public FdPort {
public:
    [[nodiscard]] static OpenResult open(const std::string& path);
    ~TtyPort() override;
    int configure(int baud) override;

protected:
    ssize_t os_write(const std::uint8_t* data, std::size_t size) override;
    void os_discard_input() override;

private:
    TtyPort(int fd, bool exclusive) : FdPort(fd), m_exclusive(exclusive) {}
    bool m_exclusive = false;  // in the kernel's exclusive mode, to be left at close
};

// Whether a character device is a pty's slave end.
[[nodiscard]] bool is_pty_slave(dev_t device);

}  // namespace cfy::platform
