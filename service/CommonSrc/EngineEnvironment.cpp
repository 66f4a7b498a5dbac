/*
 * Keeps one EngineEnvironment in a function-local static, set to the service's own at first use,
 * and sends error lines through whichever one is installed.
 */
#include "service/CommonSrc/EngineEnvironment.h"

#include <utility>

#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/ServiceExit.h"

namespace ASR {
namespace {

EngineEnvironment &Installed() {
  static EngineEnvironment environment = ServiceEngineEnvironment();
  return environment;
}

}  // namespace

EngineEnvironment ServiceEngineEnvironment() {
  EngineEnvironment environment;
  environment.sendError = SendErrorMessage;
  environment.deviceClosed = [] {
    SendErrorMessage(kTextCaptureClosed, kErrorCaptureClosed);
    // The -8 line is sent before the exit, so the front end sees it before the service ends.
    ExitService(1);
  };
  return environment;
}

void SetEngineEnvironment(EngineEnvironment environment) {
  Installed() = std::move(environment);
}

const EngineEnvironment &TheEngineEnvironment() {
  return Installed();
}

bool SendEngineError(const char *text, int code) {
  const EngineEnvironment &environment = Installed();
  // An environment without sendError answers false here instead of calling an empty std::function.
  return environment.sendError && environment.sendError(text, code);
}

}  // namespace ASR
