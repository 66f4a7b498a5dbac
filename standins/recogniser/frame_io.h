// Blocking socket reads and writes that give up as soon as the server is told to stop.
// The stop signal is the read end of a pipe that becomes readable (and stays so) on Stop.
#ifndef MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_
#define MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_

#include <chrono>
#include <cstddef>

namespace morvik::standin {

enum class IoResult { kOk, kClosed, kStopped };

// Reads exactly `size` bytes. kClosed when the peer closed (or reset) the connection first.
IoResult ReadExact(int fd, int stop_fd, char *buffer, size_t size);
// Writes all `size` bytes (never raises SIGPIPE). kClosed when the peer is gone.
IoResult WriteAll(int fd, int stop_fd, const char *data, size_t size);
// Waits `delay` unless the stop signal comes first (then kStopped).
IoResult Pause(int stop_fd, std::chrono::milliseconds delay);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_FRAME_IO_H_
