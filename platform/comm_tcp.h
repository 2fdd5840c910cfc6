// A serial line carried over TCP ("tcp:HOST:PORT"), as terminal servers and emulators
// offer it. The speed is the far end's business; configure() accepts any.
#pragma once

#include <string>

#include "platform/comm_fd.h"

namespace cfy::platform {

struct TcpAddress {
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;
};
// Splits "tcp:HOST:PORT"; false when it is not one or a part is missing.
[[nodiscard]] bool parse_tcp_device(const std::string& device, TcpAddress& out);

class TcpPort final : public FdPort {
public:
    // Connects, waiting at most k_connect_timeout_ms.
    [[nodiscard]] static OpenResult open(const TcpAddress& address);
    int configure(int) override { return 0; }

protected:
    ssize_t os_write(const std::uint8_t* data, std::size_t size) override;
    void os_discard_input() override;

private:
    explicit TcpPort(int fd) : FdPort(fd) {}
};

inline constexpr int k_connect_timeout_ms = 10'000;

}  // namespace cfy::platform
