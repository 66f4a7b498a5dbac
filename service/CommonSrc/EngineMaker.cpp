#include "service/CommonSrc/EngineMaker.h"

#include <glog/logging.h>

#include <utility>

#include "service/CommonSrc/ASRXunfei.h"

namespace ASR {
namespace {

EngineMaker &Installed() {
  static EngineMaker maker;
  return maker;
}

// The engine adapters join here as they are built; until then a type has no engine and
// its device fails to open (the service reports error -3).
std::unique_ptr<ASRXX> MakeBuiltInEngine(int asrType, const std::string & /*host*/, int /*port*/) {
  if (asrType == 1 || asrType == 2) return std::make_unique<ASRXunfei>();
  LOG(ERROR) << "no engine for device type " << asrType << " in this build";
  return nullptr;
}

}  // namespace

void SetEngineMaker(EngineMaker maker) {
  Installed() = std::move(maker);
}

std::unique_ptr<ASRXX> MakeEngine(int asrType, const std::string &host, int port) {
  const EngineMaker &maker = Installed();
  return maker ? maker(asrType, host, port) : MakeBuiltInEngine(asrType, host, port);
}

}  // namespace ASR
