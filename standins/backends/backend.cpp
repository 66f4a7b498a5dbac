// A complete back end for libQalvo_SDK.so that recognises nothing: it records every call with
// the arguments it received and answers each operation with a code the test chose (0 unless
// told otherwise). Built once per export prefix (STANDIN_PREFIX); with
// STANDIN_OMIT_SAVE_COMPILED it lacks one of the 18 operations.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "backend_control.h"
#include "qalvo_sdk.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
// Pasting goes through STANDIN_CAT so that STANDIN_PREFIX is expanded first; a direct a##b would
// paste the literal token STANDIN_PREFIX.
#define STANDIN_CAT2(a, b) a##b
#define STANDIN_CAT(a, b) STANDIN_CAT2(a, b)
#define STANDIN_OP(name) STANDIN_CAT(STANDIN_PREFIX, name)

namespace {

// Tests drive the back end from one thread; no locking.
std::string g_calls;
// The code each operation answers, keyed by the operation's word; operations without an entry
// answer 0.
std::map<std::string, int> g_codes;
// Session numbers start at 10000 and count up per successful SessionStart, so after a reset the
// first session is 10000 and the second 10001.
int g_next_session = 10000;
// The one canned sentence every successful GetRecogResult hands out, reached through g_segment.
Qalvo_Freetalk_Sentence g_sentence = {const_cast<char *>("standin result"), 90};
Qalvo_Freetalk_Segment g_segment = {0, 1000, 1, &g_sentence, nullptr};
// Static so the pointer GetRecogResult gives out stays valid after the call; FreeRecogResult
// compares against this address.
Qalvo_RecogResult g_result = {};

// The format attribute lets the compiler check every Record call's arguments against its format
// string.
void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a longer line to 511 characters and its NUL instead of writing past the buffer.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_calls += line;
  g_calls += '\n';
}

int Code(const char *op) {
  auto it = g_codes.find(op);
  return it == g_codes.end() ? 0 : it->second;
}

const char *Text(const char *s) {
  return s ? s : "(null)";
}

}  // namespace

// Clears the recorded calls, the chosen codes and the session numbering; the canned result stays
// as it is.
STANDIN_EXPORT void standin_backend_reset() {
  g_calls.clear();
  g_codes.clear();
  g_next_session = 10000;
}

STANDIN_EXPORT const char *standin_backend_calls() {
  // The pointer stays valid only until the next recorded call or reset, since appending to g_calls
  // may move its storage.
  return g_calls.c_str();
}

STANDIN_EXPORT void standin_backend_set_code(const char *op, int code) {
  g_codes[op] = code;
}

STANDIN_EXPORT int STANDIN_OP(Init)(const char *config) {
  Record("Init %s", Text(config));
  return Code("Init");
}

STANDIN_EXPORT int STANDIN_OP(End)() {
  Record("End");
  return Code("End");
}

STANDIN_EXPORT int STANDIN_OP(GetCapabilityInfoList)(Qalvo_CapabilityInfoList *list) {
  Record("GetCapabilityInfoList");
  int code = Code("GetCapabilityInfoList");
  // The list is filled only on success; its one item comes from new[] and is freed by
  // ReleaseCapabilityInfoList with delete[].
  if (code == 0 && list) {
    list->count = 1;
    list->items = new Qalvo_CapabilityInfo[1];
    snprintf(list->items[0].capName, sizeof list->items[0].capName, "%s", QALVO_CAPKEY_FREETALK);
    list->items[0].engineType = QALVO_ENGINE_FREETALK;
  }
  return code;
}

STANDIN_EXPORT int STANDIN_OP(ReleaseCapabilityInfoList)(Qalvo_CapabilityInfoList *list) {
  Record("ReleaseCapabilityInfoList");
  if (list) {
    delete[] list->items;
    list->items = nullptr;
    list->count = 0;
  }
  return Code("ReleaseCapabilityInfoList");
}

STANDIN_EXPORT int STANDIN_OP(PreLoad)(const char *name) {
  Record("PreLoad %s", Text(name));
  return Code("PreLoad");
}

STANDIN_EXPORT int STANDIN_OP(SessionStart)(const char *name, int *handle) {
  Record("SessionStart %s", Text(name));
  int code = Code("SessionStart");
  // A session number is written and consumed only when SessionStart succeeds.
  if (code == 0 && handle) *handle = g_next_session++;
  return code;
}

STANDIN_EXPORT int STANDIN_OP(SessionStop)(int session) {
  Record("SessionStop %d", session);
  return Code("SessionStop");
}

STANDIN_EXPORT int STANDIN_OP(Recognize)(int session, const void *data, int len, int last,
                                         int *status) {
  Record("Recognize %d %s %d %d", session, data ? "data" : "(null)", len, last);
  int code = Code("Recognize");
  // On success the status carries RESULT_READY, so GetRecogResult is worth calling; on a failure
  // code it is 1 alone.
  if (status) *status = code == 0 ? 1 | QALVO_RECOG_STATUS_RESULT_READY : 1;
  return code;
}

STANDIN_EXPORT int STANDIN_OP(GetRecogResult)(int session, Qalvo_RecogResult **result) {
  Record("GetRecogResult %d", session);
  int code = Code("GetRecogResult");
  if (code == 0 && result) {
    g_result.nEngineType = QALVO_ENGINE_FREETALK;
    g_result.sFreetalkResult.nSegmentCount = 1;
    g_result.sFreetalkResult.pSegmentList = &g_segment;
    *result = &g_result;
  }
  return code;
}

STANDIN_EXPORT int STANDIN_OP(FreeRecogResult)(int session, Qalvo_RecogResult **result) {
  // Whether the caller handed back exactly the record this back end gave out.
  const char *which = !result ? "(null)" : *result == &g_result ? "same" : "other";
  Record("FreeRecogResult %d %s", session, which);
  return Code("FreeRecogResult");
}

STANDIN_EXPORT int STANDIN_OP(SetParam)(int session, int id, intptr_t value) {
  Record("SetParam %d %d %" PRIdPTR, session, id, value);
  return Code("SetParam");
}

STANDIN_EXPORT int STANDIN_OP(GetParam)(int session, int id, intptr_t *value) {
  Record("GetParam %d %d", session, id);
  int code = Code("GetParam");
  // Answers 1000 plus the id, for example 1005 for id 5, so a test can tell which parameter was
  // asked for.
  if (code == 0 && value) *value = 1000 + id;
  return code;
}

STANDIN_EXPORT int STANDIN_OP(LoadResource)(const char *name, int type, const char *data, int len,
                                            int format, int *id) {
  // Data blocks in tests are printable, so both kinds are recorded as text.
  std::string shown = !data ? "(null)" : type == 1 && len > 0 ? std::string(data, len) : data;
  Record("LoadResource %s %d %s %d %d", Text(name), type, shown.c_str(), len, format);
  int code = Code("LoadResource");
  // Resource id 2 on success, 0 on failure.
  if (id) *id = code == 0 ? 2 : 0;
  return code;
}

STANDIN_EXPORT int STANDIN_OP(UnloadResource)(const char *name, int id) {
  Record("UnloadResource %s %d", Text(name), id);
  return Code("UnloadResource");
}

STANDIN_EXPORT int STANDIN_OP(ActiveResource)(int session, int id) {
  Record("ActiveResource %d %d", session, id);
  return Code("ActiveResource");
}

STANDIN_EXPORT int STANDIN_OP(ActivePreloadResource)(int session, const char *name) {
  Record("ActivePreloadResource %d %s", session, Text(name));
  return Code("ActivePreloadResource");
}

STANDIN_EXPORT int STANDIN_OP(DeactiveResource)(int session) {
  Record("DeactiveResource %d", session);
  return Code("DeactiveResource");
}

#ifndef STANDIN_OMIT_SAVE_COMPILED
STANDIN_EXPORT int STANDIN_OP(SaveCompiledResource)(const char *name, int id, const char *path) {
  Record("SaveCompiledResource %s %d %s", Text(name), id, Text(path));
  return Code("SaveCompiledResource");
}
#endif
