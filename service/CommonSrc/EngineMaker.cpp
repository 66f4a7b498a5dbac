#include "service/CommonSrc/EngineMaker.h"

#include <glog/logging.h>

#include <utility>

#include "service/CommonSrc/ASRAli.h"
#include "service/CommonSrc/ASRVeskel.h"
#include "service/CommonSrc/ASRXunfei.h"

namespace ASR {
namespace {

EngineMaker &Installed() {
  static EngineMaker maker;
  return maker;
}

// Device types 1-2 are the iFlytek engine, 3-4 the client library, 5-6 the cloud real-time
// engine; any other type has no engine and its device fails to open (the service reports
// error -3).
std::unique_ptr<ASRXX> MakeBuiltInEngine(int asrType, const std::string &host, int port) {
  if (asrType == 1 || asrType == 2) return std::make_unique<ASRXunfei>();
  if (asrType == 3 || asrType == 4) {
    const std::string hostPort = host + ":" + std::to_string(port);
    return std::make_unique<ASRVeskel>(hostPort.c_str());
  }
  if (asrType == 5 || asrType == 6) return std::make_unique<ASRAli>(host.c_str(), port);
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
