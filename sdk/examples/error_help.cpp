/*
 * Turns result codes of the recognition API into advice for the error line of qalvo_recognize.
 * ErrorAdvice picks by call name first: every Qalvo_Init code goes to InitAdvice, which checks
 * with access() which file under NIMBREL_HOME is unreadable. Qalvo_SessionStart capability
 * failures get the list of valid capability names. Network and server-reply codes from any other
 * call get a general explanation. An empty string means there is nothing to add to the code's
 * name.
 */
#include "error_help.h"

#include <unistd.h>

#include "qalvo_errors.h"
#include "qalvo_sdk.h"

// Several Init advices end with this text, so they end in a newline; Failed in qalvo_recognize
// drops that last newline before printing.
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

// Builds on QalvoInitFailure's text for the code and returns "" for Init codes that have no case
// here.
std::string InitAdvice(int code, const CallContext &context) {
  const std::string failure = QalvoInitFailure(code, context.home, context.server);
  switch (code) {
    case QALVO_ERR_HOME_NOT_SET:
      return failure + ": give --home DIR.\n" + kHomeLayout;
    case QALVO_ERR_HOME_INVALID:
      return failure + ".\n" + kHomeLayout;
    case QALVO_ERR_ENGINE_LIST:
    case QALVO_ERR_LOAD_BACKEND:
      // The back end is checked before the configuration file, so only the first unreadable one is
      // named; when both are readable only the failure text is returned.
      if (access(QalvoBackEndPath(context.home).c_str(), R_OK) != 0) {
        return failure + ": copy libTalvexProxy.so there.\n" + kHomeLayout;
      }
      if (access(QalvoConfigPath(context.home, context.server).c_str(), R_OK) != 0) {
        return failure + ": create it.\n" + kHomeLayout;
      }
      return failure + ".";
    case QALVO_ERR_FAILED:
      return failure + " (is it running? the address must be a.b.c.d:port).";
    case QALVO_ERR_UNSUPPORTED:
      return failure + ".";
    default:
      return "";
  }
}

}  // namespace

const char *ErrorName(int code) {
  return QalvoErrorName(code);
}

std::string ErrorAdvice(const std::string &call, int code, const CallContext &context) {
  // Every Init code returns here, so a Qalvo_Init QALVO_ERR_NETWORK gets "" from InitAdvice rather
  // than the network text below.
  if (call == "Qalvo_Init") return InitAdvice(code, context);
  if (call == "Qalvo_SessionStart" &&
      (code == QALVO_ERR_CAPABILITY_NOT_FOUND || code == QALVO_ERR_FAILED)) {
    return "no engine has the capability '" + context.capability +
           "': use freetalk, grammar, keywordspot or analysis (or asr.cloud.<name>).";
  }
  // Reached only for calls other than Qalvo_Init, and for SessionStart codes other than the two
  // above.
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
