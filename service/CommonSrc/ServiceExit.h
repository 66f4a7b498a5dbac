// Ending the service. The exits happen while other threads keep running (the ends that
// close the devices first run on the main thread, see ServiceShutdown.h; the console key,
// a signal and the cloud engine's connection errors end the process where they occur), so
// the process ends at once after flushing its output, without running destructors of
// process-wide objects that other threads may still be using.
#pragma once

namespace ASR {

[[noreturn]] void ExitService(int code);

}  // namespace ASR
