// A serial device or a pty, opened raw. The device is locked for this process while it is
// open, so a second program (or a second open) finds it busy.
#pragma once

#include <string>

#include "platform/comm_fd.h"

namespace cfy::platform {

class TtyPort final : public FdPort {
public:
    [[nodiscard]] static OpenResult open(const std::string& path);
    int configure(int baud) override;

protected:
    ssize_t os_write(const std::uint8_t* data, std::size_t size) override;
    void os_discard_input() override;

private:
    explicit TtyPort(int fd) : FdPort(fd) {}
};

}  // namespace cfy::platform
