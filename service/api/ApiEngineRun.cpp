#include "service/api/ApiEngineRun.h"

#include "service/CommonSrc/ASRVeskel.h"
#include "service/CommonSrc/ASRXunfei.h"
#include "service/api/include/sonivex.h"

namespace ASR {

int RunEngineBlock(ASRXX &engine, int kind, void *data, int length, void *outBuf, int capacity,
                   int *outLen) {
  if (kind == ASR_ENGINE_CLOUD) {
    // Cloud results arrive only through a callback, and this engine has none.
    return engine.Recognize(data, length, nullptr, nullptr);
  }
  if (kind == ASR_ENGINE_XUNFEI) {
    if (auto *xunfei = dynamic_cast<ASRXunfei *>(&engine)) {
      return xunfei->Recognize(data, length, outBuf, capacity, outLen);
    }
  }
  if (kind == ASR_ENGINE_CLIENT) {
    if (auto *client = dynamic_cast<ASRVeskel *>(&engine)) {
      return client->Recognize(data, length, outBuf, capacity, outLen);
    }
  }
  // An engine without a bounded way to hand out its results (one a test installs) gets no
  // buffer: nothing may be written past the caller's capacity.
  const int result = engine.Recognize(data, length, nullptr, nullptr);
  if (outLen != nullptr) *outLen = 0;
  return result;
}

}  // namespace ASR
