// The command reader: reads the two-byte commands of the front end from the message pipe
// and carries them out, until "00" or a failed read, both of which end the process. Both
// ends are carried out by the main thread (ServiceShutdown.h); the reader stops at them,
// and also once another end of the service has begun.
//   "00"  shut down: let the engines finish the audio captured so far (5 s at most), delete
//         the hot words, close every device, exit code 1
//   "01"  upload the hot words again
//   "02"  let the engines finish the audio captured so far (5 s at most), close every
//         device and open them again from the settings, with the last speaker id read
//   "03"  u16 N, N bytes device name, u16 R, R bytes role (lengths little-endian): give
//         the first device whose name matches the role on both channels
// Anything else is ignored. Each command is followed by a 100 ms pause.
#pragma once

namespace ASR {

// The thread body; returns when the service is ending.
void CommandReaderThread();

}  // namespace ASR
