// The six calls of libmsc.so. No exception leaves the library: one that reaches here (out
// of memory, a failed text conversion) becomes MSC_ERROR_INTERNAL.
#define MSC_API __attribute__((visibility("default")))
#include "standins/msc/msc_api.h"

#include <cstdio>
#include <exception>

#include "standins/msc/library.h"

namespace {

using morvik::standin::msc::Library;

// Prints the exception's message under the call's name and answers the one fallback code, so a C
// caller gets an MSC_ERROR_ code rather than an exception crossing the C boundary.
int Internal(const char *call, const std::exception &e) {
  fprintf(stderr, "msc-standin: %s failed inside: %s\n", call, e.what());
  return MSC_ERROR_INTERNAL;
}

}  // namespace

extern "C" {

// user and password are dropped here; only the login text reaches the library singleton.
int MSPLogin(const char * /*user*/, const char * /*password*/, const char *login_text) {
  try {
    return Library::Instance().Login(login_text);
  } catch (const std::exception &e) {
    return Internal("MSPLogin", e);
  }
}

// On an exception the code also goes to *error when the caller gave a place for it, matching the
// library's own failure form of a null id plus *error.
const char *QISRSessionBegin(const char *grammar, const char *params, int *error) {
  try {
    return Library::Instance().SessionBegin(grammar, params, error);
  } catch (const std::exception &e) {
    int code = Internal("QISRSessionBegin", e);
    if (error) *error = code;
    return nullptr;
  }
}

int QISRAudioWrite(const char *session_id, const void *data, unsigned int length, int audio_status,
                   int *endpoint_status, int *recognition_status) {
  try {
    return Library::Instance().AudioWrite(session_id, data, length, audio_status, endpoint_status,
                                          recognition_status);
  } catch (const std::exception &e) {
    return Internal("QISRAudioWrite", e);
  }
}

// wait_ms is not passed on; the library sees only the session id and the two out-pointers.
const char *QISRGetResult(const char *session_id, int *recognition_status, int /*wait_ms*/,
                          int *error) {
  try {
    return Library::Instance().GetResult(session_id, recognition_status, error);
  } catch (const std::exception &e) {
    int code = Internal("QISRGetResult", e);
    if (error) *error = code;
    return nullptr;
  }
}

// hint is dropped; only the session id reaches the library.
int QISRSessionEnd(const char *session_id, const char * /*hint*/) {
  try {
    return Library::Instance().SessionEnd(session_id);
  } catch (const std::exception &e) {
    return Internal("QISRSessionEnd", e);
  }
}

int MSPLogout(void) {
  try {
    return Library::Instance().Logout();
  } catch (const std::exception &e) {
    return Internal("MSPLogout", e);
  }
}

}  // extern "C"
