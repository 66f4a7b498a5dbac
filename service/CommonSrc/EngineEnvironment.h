// How the engines and devices report to the front end: the error lines of the pipeline
// (-2 ring overrun, -4 voice too quiet, -5 no microphone) and the end of the service when
// a capture device closes by itself (error line -8, exit code 1). By default they go to the
// service's result pipe and exit at once (the in-process API); Sonivex leaves that end to
// its main thread (ServiceShutdown.h), and tests install their own before they open a
// device.
#pragma once

#include <functional>

namespace ASR {

struct EngineEnvironment {
  // Writes an error line (UTF-8 text, negative code) to the front end.
  std::function<bool(const char *text, int code)> sendError;
  // Runs on the capture thread when a device reports that it closed itself.
  std::function<void()> deviceClosed;
};

// The service's: SendErrorMessage, and error line -8 followed by exit code 1.
EngineEnvironment ServiceEngineEnvironment();

// Installs an environment; only while no device is open.
void SetEngineEnvironment(EngineEnvironment environment);
const EngineEnvironment &TheEngineEnvironment();

// Sends an error line through the installed environment (false without one).
bool SendEngineError(const char *text, int code);

}  // namespace ASR
