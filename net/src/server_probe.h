// One connect attempt with a short time limit, to check that the recogniser server
// answers before the proxy declares itself initialised. Problems are printed to the
// console, because the logger may not be set up yet.
#pragma once

#include <netinet/in.h>

// Result of a probe that saw no connection within the time limit.
constexpr int kProbeTimedOut = 10060;
constexpr int kProbeTimeoutMs = 300;

// Connects a new non-blocking IPv4 TCP socket to host:port and waits at most
// `timeout_ms` for the outcome. 0 when the connection came up; kProbeTimedOut when
// nothing happened in time; the socket's pending error (e.g. ECONNREFUSED) when the
// attempt failed; -1 when the address text is not a dotted quad, the port is outside
// 1..65535, or no socket could be made. Never ends the process. Any thread.
int ProbeServer(const char *host, int port, int timeout_ms = kProbeTimeoutMs);

// The attempt itself on a non-blocking socket `fd`, with the result codes above.
int ConnectWithTimeout(int fd, const sockaddr_in &address, int timeout_ms);
