// Ending the service. The exits happen on whichever thread meets the condition (the
// command reader, a recognition worker, the main thread) while the others keep running,
// so the process ends at once after flushing its output, without running destructors of
// process-wide objects that other threads may still be using.
#pragma once

namespace ASR {

[[noreturn]] void ExitService(int code);

}  // namespace ASR
