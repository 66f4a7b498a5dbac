// Socket creation and options of the outgoing connection. Loop thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace network {

// Keep-alive: first probe after 10 s idle, then every 1 s.
constexpr int kKeepAliveIdleMs = 10000;
constexpr int kKeepAliveIntervalMs = 1000;
constexpr int kLingerSeconds = 5;
// A connect in progress looks at `should_stop` this often.
constexpr int kConnectSliceMs = 50;

// Creates an IPv4 TCP socket with keep-alive (and linger when `linger` is 1) and connects
// it to `host` (dotted quad) and `port`. The connect is made in slices; when `should_stop`
// answers true between two of them the attempt is abandoned. 0 with *out set, or -1.
int ConnectTcp(const char *host, uint16_t port, int *out, int linger,
               const std::function<bool()> &should_stop = {});
// The text that follows a socket error number in log lines: empty for 0.
const char *SocketErrorText(int e);
// SO_LINGER on, 5 seconds. 0 or -1.
int SetLinger(int fd);
// Always 0.
int SetNonBlocking(int fd);
// getsockname; 0 or -1.
int GetLocalAddress(int fd, sockaddr_in *address);
// "%i.%i.%i.%i" of four address bytes in address order, cut to `size`.
void FormatIpAddress(const uint8_t bytes[4], char *out, size_t size);

}  // namespace network
