// The 18 exported operations of libTalvexProxy.so. Each forwards to the facade.
#include "connection_pool.h"
#include "logger.h"
#include "os_socket.h"
#include "qalvo_sdk.h"
#include "talvex_proxy.h"

using proxy::TalvexProxy;

extern "C" {

// The socket layer is started on every call, before the facade's Init runs, whether or not Init
// succeeds.
int tvx_proxy_Init(const char *config) {
  TRACE_SCOPE("tvx_proxy_Init");
  os_socket_startup();
  return TalvexProxy::Instance().Init(config);
}

// The pool's idle clients are destroyed first, stopping their threads and closing their
// connections while sockets are still started. Then the socket layer is cleaned up, and the facade
// ends last. Clients still rented are destroyed when they are given back.
int tvx_proxy_End(void) {
  TRACE_SCOPE("tvx_proxy_End");
  proxy::ConnectionPool::Shutdown();
  os_socket_cleanup();
  return TalvexProxy::Instance().End();
}

// The list filled here is freed by tvx_proxy_ReleaseCapabilityInfoList, not by the facade.
int tvx_proxy_GetCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList) {
  TRACE_SCOPE("tvx_proxy_GetCapabilityInfoList");
  return TalvexProxy::Instance().GetCapabilityInfoList(pCapabilityInfoList);
}

int tvx_proxy_ReleaseCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList) {
  TRACE_SCOPE("tvx_proxy_ReleaseCapabilityInfoList");
  // The facade instance is obtained but not used; the list is freed here directly.
  TalvexProxy::Instance();
  if (pCapabilityInfoList == nullptr) {
    LOG_ERROR("pCapabilityInfoList is NULL");
    return QALVO_ERR_FAILED;
  }
  // items is released with delete[], so it must have been allocated with new[]. Resetting it to
  // null and count to 0 makes a second release harmless, because delete[] of a null pointer does
  // nothing.
  delete[] pCapabilityInfoList->items;
  pCapabilityInfoList->items = nullptr;
  pCapabilityInfoList->count = 0;
  return QALVO_ERR_NONE;
}

// Always refuses, without tracing and without touching the facade.
int tvx_proxy_PreLoad(const char *) {
  return QALVO_ERR_NOT_SUPPORTED;
}

// The facade writes the new session handle through phSession, and the session calls below name the
// session by that handle.
int tvx_proxy_SessionStart(const char *pcszCapabilityName, int *phSession) {
  TRACE_SCOPE("tvx_proxy_SessionStart");
  return TalvexProxy::Instance().SessionStart(pcszCapabilityName, phSession);
}

int tvx_proxy_SessionStop(int hSession) {
  TRACE_SCOPE("tvx_proxy_SessionStop");
  return TalvexProxy::Instance().SessionStop(hSession);
}

int tvx_proxy_Recognize(int hSession, const void *pvData, int nDataLen, int isLast,
                        int *pRecogStatus) {
  TRACE_SCOPE("tvx_proxy_Recognize");
  return TalvexProxy::Instance().Recognize(hSession, pvData, nDataLen, isLast, pRecogStatus);
}

int tvx_proxy_GetRecogResult(int hSession, Qalvo_RecogResult **ppResult) {
  TRACE_SCOPE("tvx_proxy_GetRecogResult");
  return TalvexProxy::Instance().GetRecogResult(hSession, ppResult);
}

int tvx_proxy_FreeRecogResult(int hSession, Qalvo_RecogResult **ppResult) {
  TRACE_SCOPE("tvx_proxy_FreeRecogResult");
  return TalvexProxy::Instance().FreeRecogResult(hSession, ppResult);
}

int tvx_proxy_SetParam(int hSession, int paramId, intptr_t value) {
  TRACE_SCOPE("tvx_proxy_SetParam");
  return TalvexProxy::Instance().SetParam(hSession, paramId, value);
}

int tvx_proxy_GetParam(int hSession, int paramId, intptr_t *pParamValue) {
  TRACE_SCOPE("tvx_proxy_GetParam");
  return TalvexProxy::Instance().GetParam(hSession, paramId, pParamValue);
}

int tvx_proxy_LoadResource(const char *pszCapabilityName, int resourceType,
                           const char *pcszResourceData, int nDataLen, int resourceFormat,
                           int *pnResourceID) {
  TRACE_SCOPE("tvx_proxy_LoadResource");
  return TalvexProxy::Instance().LoadResource(pszCapabilityName, resourceType, pcszResourceData,
                                              nDataLen, resourceFormat, pnResourceID);
}

int tvx_proxy_UnloadResource(const char *pszCapabilityName, int nResourceID) {
  TRACE_SCOPE("tvx_proxy_UnloadResource");
  return TalvexProxy::Instance().UnloadResource(pszCapabilityName, nResourceID);
}

// Activation by resource id and by preloaded name are both decided by the facade. This layer only
// traces and forwards them.
int tvx_proxy_ActiveResource(int hSession, int nResourceID) {
  TRACE_SCOPE("tvx_proxy_ActiveResource");
  return TalvexProxy::Instance().ActiveResource(hSession, nResourceID);
}

int tvx_proxy_ActivePreloadResource(int hSession, const char *pcszResourceName) {
  TRACE_SCOPE("tvx_proxy_ActivePreloadResource");
  return TalvexProxy::Instance().ActivePreloadResource(hSession, pcszResourceName);
}

// The exported name says Deactive, but the facade's operation is UnsetResource; nothing else is
// done here.
int tvx_proxy_DeactiveResource(int hSession) {
  TRACE_SCOPE("tvx_proxy_DeactiveResource");
  return TalvexProxy::Instance().UnsetResource(hSession);
}

// Like PreLoad, it always refuses, but it traces and obtains the facade instance first.
int tvx_proxy_SaveCompiledResource(const char *, int, const char *) {
  TRACE_SCOPE("tvx_proxy_SaveCompiledResource");
  TalvexProxy::Instance();
  return QALVO_ERR_NOT_SUPPORTED;
}

}  // extern "C"
