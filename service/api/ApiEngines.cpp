// The engine half of the in-process API: one engine opened without a callback and never
// started, fed by the caller block by block, its results copied into the caller's buffer
// within the capacity the caller gives.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/CommonSrc/ASRXX.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/EngineMaker.h"
#include "service/api/ApiEngineRun.h"
#include "service/api/include/sonivex.h"

namespace ASR {
namespace {

struct ApiEngine {
  std::unique_ptr<ASRXX> engine;
  int kind = 0;
};

std::mutex &ApiEngineLock() {
  static std::mutex lock;
  return lock;
}

std::map<int64_t, ApiEngine> &ApiEngineTable() {
  static auto *engines = new std::map<int64_t, ApiEngine>;  // lives until the process ends
  return *engines;
}

// The device type whose engine an engine kind of ASRXXOpen names (the mono one).
int DeviceTypeOfKind(int kind) {
  switch (kind) {
    case ASR_ENGINE_XUNFEI:
      return 1;
    case ASR_ENGINE_CLIENT:
      return 3;
    case ASR_ENGINE_CLOUD:
      return 5;
    default:
      return 0;
  }
}

int64_t HandleOf(const ASRXX *engine) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(engine));
}

}  // namespace
}  // namespace ASR

extern "C" int64_t ASRXXOpen(int engineKind, char *host, int port) {
  const int asrType = ASR::DeviceTypeOfKind(engineKind);
  if (asrType == 0) return -1;
  const std::string hostText = host != nullptr ? host : "";
  if (engineKind == ASR_ENGINE_CLIENT) {
    const std::string hostPort = hostText + ":" + std::to_string(port);
    ASR::ConsolePrint("szIpPort=%s\n", hostPort.c_str());
  }
  std::unique_ptr<ASR::ASRXX> engine;
  try {
    engine = ASR::MakeEngine(asrType, hostText, port);
  } catch (const std::exception &) {
    return 0;
  }
  if (!engine) return 0;
  const int64_t handle = ASR::HandleOf(engine.get());
  // The engine reports under its own handle, on channel 0, to no callback.
  if (engine->Open(handle, 0, nullptr, nullptr) != 1) return 0;
  std::lock_guard<std::mutex> lock(ASR::ApiEngineLock());
  ASR::ApiEngineTable()[handle] = ASR::ApiEngine{std::move(engine), engineKind};
  return handle;
}

extern "C" int ASRXXSRRun(int64_t engineHandle, void *data, int length, void *outBuf, int *outLen) {
  if (engineHandle == 0) return -1;
  ASR::ASRXX *engine = nullptr;
  int kind = 0;
  {
    std::lock_guard<std::mutex> lock(ASR::ApiEngineLock());
    auto it = ASR::ApiEngineTable().find(engineHandle);
    if (it == ASR::ApiEngineTable().end()) return -1;
    engine = it->second.engine.get();
    kind = it->second.kind;
  }
  if (!engine->IsOpened()) return -1;
  // The capacity comes from *outLen; without it nothing may be copied.
  int capacity = outBuf != nullptr && outLen != nullptr && *outLen > 0 ? *outLen : 0;
  return ASR::RunEngineBlock(*engine, kind, data, length, capacity > 0 ? outBuf : nullptr, capacity,
                             outLen);
}

extern "C" int ASRXXClose(int64_t engineHandle) {
  if (engineHandle == 0) return -1;
  std::unique_ptr<ASR::ASRXX> engine;
  {
    std::lock_guard<std::mutex> lock(ASR::ApiEngineLock());
    auto it = ASR::ApiEngineTable().find(engineHandle);
    if (it == ASR::ApiEngineTable().end()) return -1;
    engine = std::move(it->second.engine);
    ASR::ApiEngineTable().erase(it);
  }
  return engine->Close();
}
