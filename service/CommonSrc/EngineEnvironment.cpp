#include "service/CommonSrc/EngineEnvironment.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace ASR {
namespace {

EngineEnvironment &Installed() {
  static EngineEnvironment environment;
  return environment;
}

}  // namespace

void SetEngineEnvironment(EngineEnvironment environment) {
  Installed() = std::move(environment);
}

const EngineEnvironment &TheEngineEnvironment() {
  return Installed();
}

bool SendEngineError(const char *text, int code) {
  const EngineEnvironment &environment = Installed();
  return environment.sendError && environment.sendError(text, code);
}

int DeviceMinVolume(int64_t deviceHandle) {
  const EngineEnvironment &environment = Installed();
  return environment.minVolume ? environment.minVolume(deviceHandle) : 0;
}

void PipelinePrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace ASR
