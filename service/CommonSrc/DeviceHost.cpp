/*
 * Keeps the process-wide DeviceHost in a function-local static and builds the host the program
 * runs with from environment variables. TheDeviceHost falls back to a host with no microphones
 * when none was installed. CreateDeviceHost picks a TestDeviceHost when SONIVEX_TEST_DEVICES is
 * set, and answers null with the reason on stderr if that list does not parse. Otherwise it
 * returns a CaptureDeviceHost, after first installing a test engine maker when SONIVEX_TEST_ENGINE
 * is set.
 */
#include "service/CommonSrc/DeviceHost.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "service/CommonSrc/CaptureDeviceHost.h"
#include "service/CommonSrc/EngineMaker.h"
#include "service/CommonSrc/TestDeviceHost.h"
#include "service/CommonSrc/TestEngine.h"

namespace ASR {
namespace {

// The host before start-up has installed one: no microphones.
class NoCaptureDevices : public DeviceHost {
 public:
  int DeviceCount() override { return 0; }
  std::string DeviceName(int) override { return {}; }
  int64_t OpenDevice(int, int, const std::string &, const std::string &, int,
                     ASRResultCallback) override {
    return 0;
  }
  void CloseDevice(int64_t) override {}
};

std::unique_ptr<DeviceHost> &InstalledHost() {
  static std::unique_ptr<DeviceHost> host;
  return host;
}

}  // namespace

void SetDeviceHost(std::unique_ptr<DeviceHost> host) {
  InstalledHost() = std::move(host);
}

DeviceHost &TheDeviceHost() {
  auto &host = InstalledHost();
  // The fallback host is made at the first call that finds none installed; a later SetDeviceHost
  // destroys it, so references taken earlier must not outlive that.
  if (!host) host = std::make_unique<NoCaptureDevices>();
  return *host;
}

std::unique_ptr<DeviceHost> CreateDeviceHost() {
  if (const char *list = std::getenv("SONIVEX_TEST_DEVICES")) {
    std::vector<TestDeviceHost::Entry> entries;
    std::string error;
    if (!TestDeviceHost::ParseDeviceList(list, &entries, &error)) {
      std::fprintf(stderr, "SONIVEX_TEST_DEVICES: %s\n", error.c_str());
      return nullptr;
    }
    const char *control = std::getenv("SONIVEX_TEST_CONTROL");
    return std::make_unique<TestDeviceHost>(std::move(entries), control ? control : "");
  }
  if (const char *engine = std::getenv("SONIVEX_TEST_ENGINE")) {
    TestEngine::Behaviour behaviour;
    // std::atoi gives 0 for text that is not a number, such as "x", so such a value means engines
    // that never send a result.
    behaviour.resultEvery = std::atoi(engine);
    behaviour.keepChunks = false;
    // The maker is installed before the capture host is returned, so every device that host opens
    // later gets test engines.
    SetEngineMaker(TestEngine::Maker(behaviour, nullptr));
    LOG(INFO) << "test engines: a result every " << behaviour.resultEvery << " chunks";
  }
  return std::make_unique<CaptureDeviceHost>();
}

}  // namespace ASR
