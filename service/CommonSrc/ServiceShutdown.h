// The ends of the service that close its devices first: command "00", a result line the
// front end did not take, a microphone that closed by itself (and, so that it cannot race
// with them, a message pipe that fails). The thread that meets the condition only records
// it and wakes the main thread, which carries the shut-down out. So a recognition worker or
// an SDK thread that delivers results never ends up waiting for itself while the devices
// close, and the first condition decides the exit code.
//
// Recording a request also makes result lines that the front end does not take give up
// (after kStalledWriteGrace without progress), so a front end that stopped reading cannot
// hold the shut-down.
#pragma once

#include <chrono>

namespace ASR {

inline constexpr std::chrono::milliseconds kStalledWriteGrace{2000};

// The steps of a shut-down; they run on the main thread and end with ExitService.
using ShutdownSteps = void (*)();

// Records the steps and wakes the main thread; never blocks. Only the first request of
// the process counts: true when it was this one.
bool RequestShutdown(ShutdownSteps steps);
bool ShutdownRequested();

// The main thread's part, once start-up is over: waits for a request and runs its steps.
[[noreturn]] void RunShutdownWhenRequested();

}  // namespace ASR
