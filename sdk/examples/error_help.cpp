#include "error_help.h"

#include <unistd.h>

#include "qalvo_sdk.h"

const char kHomeLayout[] =
    "NIMBREL_HOME must hold:\n"
    "  bin/libTalvexProxy.so      the back end (build/<preset>/proxy/libTalvexProxy.so)\n"
    "  conf/Qalvo_SDK.conf        recognition defaults; it must exist. qalvo_recognize\n"
    "                             sets the audio format itself; real-time 16 kHz audio\n"
    "                             (the service) needs [engine] sample_rate = 16000 and\n"
    "                             [default] stream = 3, audio_format = 6 (README)\n"
    "  conf/Qalvo_SDK_log.conf    log4cpp settings; without it the libraries log to\n"
    "                             the console (README: logging into a file)\n";

namespace {

bool Readable(const std::string &path) {
  return access(path.c_str(), R_OK) == 0;
}

std::string Below(const std::string &home, const char *relative) {
  std::string path = home;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + relative;
}

// The configuration file the back end reads: the path after ',' in SERVER, else
// conf/Qalvo_SDK.conf under the home.
std::string ConfigPath(const CallContext &context) {
  const size_t comma = context.server.find(',');
  if (comma != std::string::npos) return context.server.substr(comma + 1);
  return Below(context.home, "conf/Qalvo_SDK.conf");
}

std::string InitAdvice(int code, const CallContext &context) {
  const std::string library = Below(context.home, "bin/libTalvexProxy.so");
  switch (code) {
    case QALVO_ERR_HOME_NOT_SET:
      return "NIMBREL_HOME is not set: give --home DIR.\n" + std::string(kHomeLayout);
    case QALVO_ERR_HOME_INVALID:
      return "NIMBREL_HOME (" + context.home + ") does not exist.\n" + kHomeLayout;
    case QALVO_ERR_ENGINE_LIST:
    case QALVO_ERR_LOAD_BACKEND:
      if (!Readable(library)) {
        return library + " is missing: copy libTalvexProxy.so there.\n" + kHomeLayout;
      }
      if (!Readable(ConfigPath(context))) {
        return ConfigPath(context) + " is missing or unreadable: create it.\n" + kHomeLayout;
      }
      return library + " could not be loaded or lacks tvx_proxy_ operations.";
    case QALVO_ERR_FAILED:
      return "no recogniser server accepted a connection at " +
             context.server.substr(0, context.server.find(',')) +
             " (is it running? the address must be a.b.c.d:port).";
    case QALVO_ERR_UNSUPPORTED:
      return "the server address has no ':port'.";
    default:
      return "";
  }
}

}  // namespace

const char *ErrorName(int code) {
#define NAMED(code) \
  { code, #code }
  static const struct {
    int code;
    const char *name;
  } kNames[] = {
      NAMED(QALVO_ERR_NONE),
      NAMED(QALVO_ERR_FAILED),
      NAMED(QALVO_ERR_NOT_SUPPORTED),
      NAMED(QALVO_ERR_NOT_INIT),
      NAMED(QALVO_ERR_ALREADY_INIT),
      NAMED(QALVO_ERR_ENGINE_LIST),
      NAMED(QALVO_ERR_CAPABILITY_NOT_FOUND),
      NAMED(QALVO_ERR_LOAD_BACKEND),
      NAMED(QALVO_ERR_SESSION_NOT_FOUND),
      NAMED(QALVO_ERR_STREAM_END),
      NAMED(QALVO_ERR_SERVER_RESPONSE),
      NAMED(QALVO_ERR_RESULT_NOT_FREED),
      NAMED(QALVO_ERR_NO_RESULT),
      NAMED(QALVO_ERR_NO_RESULT_TO_FREE),
      NAMED(QALVO_ERR_RESOURCE_FILE_EMPTY),
      NAMED(QALVO_ERR_RESOURCE_IN_USE),
      NAMED(QALVO_ERR_RESOURCE_NOT_FOUND),
      NAMED(QALVO_ERR_RESOURCE_NOT_ACTIVE),
      NAMED(QALVO_ERR_VERIFY_FAILED),
      NAMED(QALVO_ERR_OPEN_FILE),
      NAMED(QALVO_ERR_NO_MEMORY),
      NAMED(QALVO_ERR_SESSIONS_REMAIN),
      NAMED(QALVO_ERR_RESOURCES_REMAIN),
      NAMED(QALVO_ERR_RESOURCE_ACTIVE),
      NAMED(QALVO_ERR_NETWORK),
      NAMED(QALVO_ERR_HOME_NOT_SET),
      NAMED(QALVO_ERR_HOME_INVALID),
      NAMED(QALVO_ERR_UNSUPPORTED),
  };
#undef NAMED
  for (const auto &entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return "a code of the server";
}

std::string ErrorAdvice(const std::string &call, int code, const CallContext &context) {
  if (call == "Qalvo_Init") return InitAdvice(code, context);
  if (call == "Qalvo_SessionStart" &&
      (code == QALVO_ERR_CAPABILITY_NOT_FOUND || code == QALVO_ERR_FAILED)) {
    return "no engine has the capability '" + context.capability +
           "': use freetalk, grammar, keywordspot or analysis (or asr.cloud.<name>).";
  }
  switch (code) {
    case QALVO_ERR_NETWORK:
      return "the exchange with the server failed: it closed the connection or sent no whole "
             "reply within the reply time-out (reply_timeout in the [engine] section of "
             "Qalvo_SDK.conf, 30 s unless set).";
    case QALVO_ERR_SERVER_RESPONSE:
      return "the server refused the request, or its reply does not parse.";
    case QALVO_ERR_VERIFY_FAILED:
      return "the server's reply answers another request.";
    default:
      return "";
  }
}
