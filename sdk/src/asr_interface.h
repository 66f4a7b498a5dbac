// The client library's one binding to a back-end library: which back end an Init text selects,
// loading it from $NIMBREL_HOME/bin, binding its 18 operations by prefix and name, and calling
// its Init. One object per process (GetAsrInterface), never destroyed.
#pragma once

#include <string>

#include "qalvo_sdk.h"

enum InitPathKind {
  INIT_PATH_SERVER = 0,     // "a.b.c.d:port[,conf path]": libTalvexProxy.so
  INIT_PATH_LOCAL_DIR = 1,  // an existing file or folder: libTalvexLocal.so
  INIT_PATH_EMPTY = 2,      // null or "": libTalvexLocal.so with home/res/asr
  INIT_PATH_CLUSTER = 3,    // starts with "cluster" in any case: libTalvexCluster.so
  INIT_PATH_INVALID = 4,
};

// Which back end the Init text selects. Any thread.
InitPathKind ClassifyInitPath(const char *path);

class AsrInterface {
 public:
  // Operations of the bound back end, in the order of the API; null until bound.
  Qalvo_GetCapabilityInfoListFn GetCapabilityInfoList = nullptr;
  Qalvo_ReleaseCapabilityInfoListFn ReleaseCapabilityInfoList = nullptr;
  Qalvo_PreLoadFn PreLoad = nullptr;
  Qalvo_SessionStartFn SessionStart = nullptr;
  Qalvo_SessionStopFn SessionStop = nullptr;
  Qalvo_RecognizeFn Recognize = nullptr;
  Qalvo_GetRecogResultFn GetRecogResult = nullptr;
  Qalvo_FreeRecogResultFn FreeRecogResult = nullptr;
  Qalvo_SetParamFn SetParam = nullptr;
  Qalvo_GetParamFn GetParam = nullptr;
  Qalvo_LoadResourceFn LoadResource = nullptr;
  Qalvo_UnloadResourceFn UnloadResource = nullptr;
  Qalvo_ActiveResourceFn ActiveResource = nullptr;
  Qalvo_ActivePreloadResourceFn ActivePreloadResource = nullptr;
  Qalvo_DeactiveResourceFn DeactiveResource = nullptr;
  Qalvo_SaveCompiledResourceFn SaveCompiledResource = nullptr;  // required, never called
  Qalvo_InitFn InitOp = nullptr;                                // the back end's Init
  Qalvo_EndFn EndOp = nullptr;                                  // the back end's End

  // Selects, loads and binds the back end for `path` and calls its Init. Returns 0, 1 (no
  // known kind), 4 (already inited), 5 (back end not loadable), 36/37 (NIMBREL_HOME missing
  // or not existing) or the back end's Init code unchanged. Caller's thread; callers keep
  // Init and End apart from every other call.
  int Init(const char *path);
  // Loads `library_path` and binds the 18 operations `prefix` + name. 0 or 7.
  int LoadDLL(const char *prefix, const char *library_path);
  // Gives the loaded library back. 0, or 100 when nothing is loaded.
  int UnloadDLL();

  bool inited() const { return inited_; }
  void set_inited(bool inited) { inited_ = inited; }
  bool loaded() const { return loaded_; }
  const std::string &library_path() const { return library_path_; }

 private:
  void ClearOperations();

  std::string library_path_;
  bool inited_ = false;
  bool loaded_ = false;
  void *module_ = nullptr;
};

// The process-wide binding, created on first use. Any thread.
AsrInterface *GetAsrInterface();
