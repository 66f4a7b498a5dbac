// The 17 exports of libQalvo_SDK.so. Each checks its arguments and whether a back end is
// inited, turns a capability name into its full key, and forwards to the operation that
// AsrInterface bound; the back end's result comes back unchanged.
#include <string>

#include "asr_interface.h"
#include "logger.h"
#include "protocol/capkey/cap_key.h"
#include "qalvo_sdk.h"

namespace {

// Null and "" both count as empty; the same test is used for capability names, resource names and,
// in Qalvo_LoadResource, the resource data.
bool Empty(const char *text) {
  return text == nullptr || text[0] == '\0';
}

// The binding when a back end is inited; logs the refusal and gives null otherwise.
AsrInterface *Inited() {
  // GetAsrInterface creates the binding on first use, so only inited() decides the answer; every
  // export except Qalvo_Init and Qalvo_End reaches the back end through this check.
  AsrInterface *binding = GetAsrInterface();
  if (binding->inited()) return binding;
  LOG_ERROR("Qalvo not init.");
  return nullptr;
}

// The full key for `name`, as the proxy would normalise it; whatever follows the key is
// dropped. Logs the trimmed text and then the caller's name when it does not normalise.
bool FullKey(const char *name, std::string &full_key) {
  // Only full_key is kept; trimmed is what the first log line shows. As the tests expect, "
  // Freetalk\r\n" becomes asr.cloud.freetalk, "asr.cloud.analysis,more" becomes
  // asr.cloud.analysis, and " speech\n" fails and logs [speech].
  std::string remainder;
  std::string trimmed;
  if (capkey::MatchCapKey(name, &full_key, &remainder, &trimmed)) return true;
  LOG_ERROR("capkey name is invalid[%s].", trimmed.c_str());
  LOG_ERROR("cap name is invalid <%s>", name);
  return false;
}

}  // namespace

int Qalvo_Init(const char *config) {
  // The logger is only set up inside AsrInterface::Init, so the trace scope starts there. A second
  // call is turned away by Init itself with QALVO_ERR_ALREADY_INIT.
  return GetAsrInterface()->Init(config);
}

int Qalvo_End(void) {
  TRACE_SCOPE("Qalvo_End");
  AsrInterface *binding = GetAsrInterface();
  // This tests inited() directly rather than through Inited(), so an End with no live Init answers
  // QALVO_ERR_NOT_INIT without logging "Qalvo not init.".
  if (!binding->inited()) return QALVO_ERR_NOT_INIT;
  // The back end's End runs while its library is still loaded. On a non-zero code the binding
  // stays usable, so sessions can still be stopped and End can be called again.
  int result = binding->EndOp();
  if (result != 0) return result;  // sessions or resources left: stay inited
  result = binding->UnloadDLL();
  if (result != 0) return result;
  // Cleared only after the library is given back, so a failing UnloadDLL leaves the binding
  // reporting inited.
  binding->set_inited(false);
  return 0;
}

int Qalvo_GetCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList) {
  TRACE_SCOPE("Qalvo_GetCapabilityInfoList");
  // Each export except Qalvo_ActivePreloadResource tests init before its arguments, so a null list
  // before Init answers QALVO_ERR_NOT_INIT, not QALVO_ERR_FAILED.
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  if (pCapabilityInfoList == nullptr) {
    LOG_ERROR("pCapabilityInfoList is NULL.");
    return QALVO_ERR_FAILED;
  }
  return binding->GetCapabilityInfoList(pCapabilityInfoList);
}

int Qalvo_ReleaseCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList) {
  TRACE_SCOPE("Qalvo_ReleaseCapabilityInfoList");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  if (pCapabilityInfoList == nullptr) {
    LOG_ERROR("pCapabilityInfoList is NULL");
    return QALVO_ERR_FAILED;
  }
  return binding->ReleaseCapabilityInfoList(pCapabilityInfoList);
}

int Qalvo_PreLoad(const char *pcszCapabilityName) {
  TRACE_SCOPE("Qalvo_PreLoad");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  if (Empty(pcszCapabilityName)) {
    LOG_ERROR("pcszCapabilityName is empty");
    return QALVO_ERR_FAILED;
  }
  std::string key;
  // An empty name answers QALVO_ERR_FAILED above, while a non-empty name that does not normalise
  // answers QALVO_ERR_CAPABILITY_NOT_FOUND; only the full key is forwarded.
  if (!FullKey(pcszCapabilityName, key)) return QALVO_ERR_CAPABILITY_NOT_FOUND;
  return binding->PreLoad(key.c_str());
}

int Qalvo_SessionStart(const char *pcszCapabilityName, int *phSession) {
  TRACE_SCOPE("Qalvo_SessionStart");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  // The name is tested before the handle and normalised last, so ("", null) reports the name,
  // while ("x", null) reports the handle even though "x" would not normalise.
  if (Empty(pcszCapabilityName)) {
    LOG_ERROR("pcszCapabilityName is empty");
    return QALVO_ERR_FAILED;
  }
  if (phSession == nullptr) {
    LOG_ERROR("phSession is NULL");
    return QALVO_ERR_FAILED;
  }
  std::string key;
  if (!FullKey(pcszCapabilityName, key)) return QALVO_ERR_CAPABILITY_NOT_FOUND;
  return binding->SessionStart(key.c_str(), phSession);
}

// The handle is not checked here; the back end decides whether it names a session.
int Qalvo_SessionStop(int hSession) {
  TRACE_SCOPE("Qalvo_SessionStop");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->SessionStop(hSession);
}

int Qalvo_RecognizeStream(int hSession, const void *pvData, int nDataLen, int isLast,
                          int *pRecogStatus) {
  TRACE_SCOPE("Qalvo_RecognizeStream");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  // pRecogStatus is tested before the length, and pvData is not tested at all, so a null block
  // with length 0 reaches the back end as given.
  if (pRecogStatus == nullptr) {
    LOG_ERROR("pRecogStatus is NULL");
    return QALVO_ERR_FAILED;
  }
  if (nDataLen < 0) {
    LOG_ERROR("nDataLen < 0");
    return QALVO_ERR_FAILED;
  }
  return binding->Recognize(hSession, pvData, nDataLen, isLast, pRecogStatus);
}

int Qalvo_GetRecogResult(int hSession, Qalvo_RecogResult **ppResult) {
  TRACE_SCOPE("Qalvo_GetRecogResult");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->GetRecogResult(hSession, ppResult);
}

int Qalvo_FreeRecogResult(int hSession, Qalvo_RecogResult **ppResult) {
  TRACE_SCOPE("Qalvo_FreeRecogResult");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->FreeRecogResult(hSession, ppResult);
}

int Qalvo_GetParam(int hSession, int paramId, intptr_t *pParamValue) {
  TRACE_SCOPE("Qalvo_GetParam");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  if (pParamValue == nullptr) {
    LOG_ERROR("pParamValue is NULL");
    return QALVO_ERR_FAILED;
  }
  return binding->GetParam(hSession, paramId, pParamValue);
}

int Qalvo_SetParam(int hSession, int paramId, intptr_t value) {
  TRACE_SCOPE("Qalvo_SetParam");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  // The value travels as intptr_t all the way, so on a 64-bit build a number such as 1 << 40
  // reaches the back end whole.
  return binding->SetParam(hSession, paramId, value);
}

int Qalvo_LoadResource(const char *pszCapabilityName, int resourceType,
                       const char *pcszResourceData, int nDataLen, int resourceFormat,
                       int *pnResourceID) {
  TRACE_SCOPE("Qalvo_LoadResource");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  // The checks run in a fixed order (name, data, block length, type, format, id), and the name is
  // normalised last; the first check that fails decides the message.
  if (Empty(pszCapabilityName)) {
    LOG_ERROR("pszCapabilityName is empty.");
    return QALVO_ERR_FAILED;
  }
  // Both kinds are tested as text: a data block that starts with a zero byte counts as empty.
  if (Empty(pcszResourceData)) {
    LOG_ERROR("pcszResourceData is empty.");
    return QALVO_ERR_FAILED;
  }
  // nDataLen is only tested for a data block; for a file name it passes through, so a file load
  // with -5 still reaches the back end. This test comes before the type and format tests, so a
  // data block of length 0 with a bad format reports "Resource Data invalid.".
  if (resourceType == QALVO_RESOURCE_TYPE_DATA && nDataLen <= 0) {
    LOG_ERROR("Resource Data invalid.");
    return QALVO_ERR_FAILED;
  }
  if (resourceType != QALVO_RESOURCE_TYPE_FILE && resourceType != QALVO_RESOURCE_TYPE_DATA) {
    LOG_ERROR("ResourceType [%d] invalid.", resourceType);
    return QALVO_ERR_FAILED;
  }
  // Both bounds are inclusive, so every format from QALVO_RESOURCE_KEYWORD_LIST through
  // QALVO_RESOURCE_GRAMMAR_WFST is let through.
  if (resourceFormat < QALVO_RESOURCE_KEYWORD_LIST ||
      resourceFormat > QALVO_RESOURCE_GRAMMAR_WFST) {
    LOG_ERROR("ResourceFormatType [%d] invalid.", resourceFormat);
    return QALVO_ERR_FAILED;
  }
  if (pnResourceID == nullptr) {
    LOG_ERROR("pnResourceID is NULL.");
    return QALVO_ERR_FAILED;
  }
  std::string key;
  // Because this comes after every other check, an unknown name with a bad format reports the
  // format, not the name.
  if (!FullKey(pszCapabilityName, key)) return QALVO_ERR_CAPABILITY_NOT_FOUND;
  return binding->LoadResource(key.c_str(), resourceType, pcszResourceData, nDataLen,
                               resourceFormat, pnResourceID);
}

int Qalvo_UnloadResource(const char *pszCapabilityName, int nResourceID) {
  TRACE_SCOPE("Qalvo_UnloadResource");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  if (Empty(pszCapabilityName)) {
    LOG_ERROR("pszCapabilityName is empty.");
    return QALVO_ERR_FAILED;
  }
  std::string key;
  if (!FullKey(pszCapabilityName, key)) return QALVO_ERR_CAPABILITY_NOT_FOUND;
  return binding->UnloadResource(key.c_str(), nResourceID);
}

// Neither the handle nor the id is checked; both go to the back end as given.
int Qalvo_ActiveResource(int hSession, int nResourceID) {
  TRACE_SCOPE("Qalvo_ActiveResource");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->ActiveResource(hSession, nResourceID);
}

int Qalvo_ActivePreloadResource(int hSession, const char *pcszResourceName) {
  TRACE_SCOPE("Qalvo_ActivePreloadResource");
  // The name is tested before init, so an empty name answers QALVO_ERR_FAILED even before Init.
  // The name is forwarded as given and is not normalised as a capability key.
  if (Empty(pcszResourceName)) {
    LOG_ERROR("pcszResourceName is empty.");
    return QALVO_ERR_FAILED;
  }
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->ActivePreloadResource(hSession, pcszResourceName);
}

int Qalvo_DeactiveResource(int hSession) {
  TRACE_SCOPE("Qalvo_DeactiveResource");
  AsrInterface *binding = Inited();
  if (binding == nullptr) return QALVO_ERR_NOT_INIT;
  return binding->DeactiveResource(hSession);
}
