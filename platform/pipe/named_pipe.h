// Named pipes on Linux: FIFOs that a front end creates in the pipe folder before it starts
// the service, which opens them as a client. A pipe name "\\.\pipe\N" or plain "N" stands
// for the FIFO <folder>/N, the folder being $SONIVEX_PIPE_DIR, else $XDG_RUNTIME_DIR, else
// /tmp. Names that could leave the folder are refused.
//
// Opening follows FIFO rules: a reader waits for a writer and a writer for a reader, so
// the two ends are opened in a fixed order and never read-write (which would hide the
// peer's absence). Writes (PipeWriter, pipe_writer.h) never raise SIGPIPE once
// IgnoreBrokenPipeSignal has run; a write to a pipe whose reader has gone fails with EPIPE
// instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the FIFOs (read from the environment at each call, no trailing '/').
std::string PipeFolder();

// Maps a pipe name to its FIFO path. Returns false and fills *error (English, for the
// console) when the name is empty, ".", or holds '/' or "..".
bool PipePath(std::string_view name, std::string *path, std::string *error);

// True when path names an existing FIFO.
bool IsFifo(const std::string &path);

// Open one end of an existing FIFO, blocking until the peer opens the other end. Return
// the descriptor (close-on-exec), or -1 with errno set; a path that is not a FIFO gives
// -1 with errno ENXIO.
int OpenPipeForReading(const std::string &path);
int OpenPipeForWriting(const std::string &path);

// Reads exactly size bytes. False at end of file before size bytes (errno 0) or on an
// error (errno set).
bool ReadExact(int fd, void *data, size_t size);

// Makes a write to a pipe without a reader fail with EPIPE instead of ending the process.
void IgnoreBrokenPipeSignal();

}  // namespace platform
