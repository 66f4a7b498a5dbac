// Blocking socket reads and writes of the stand-in's connections. A connection blocked in one
// of them is released by shutting its socket down (the server does so on Stop), so neither
// waits for readiness first: the socket's own blocking wait is enough. Pauses between the
// pieces of a scripted reply end early when the stop signal (the read end of a pipe that
// becomes readable, and stays so, on Stop) arrives.
#ifndef MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_
#define MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_

#include <chrono>
#include <cstddef>

namespace morvik::standin {

enum class IoResult { kOk, kClosed, kStopped };

// Reads exactly `size` bytes. kClosed when the peer closed (or reset) the connection first,
// or the socket was shut down.
IoResult ReadExact(int fd, char *buffer, size_t size);
// Writes all `size` bytes (never raises SIGPIPE). kClosed when the peer is gone or the socket
// was shut down.
IoResult WriteAll(int fd, const char *data, size_t size);
// Waits `delay` unless the stop signal comes first (then kStopped).
IoResult Pause(int stop_fd, std::chrono::milliseconds delay);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_
