/*
 * Turns the recognition API's result codes into their macro names and explains a failed Init in
 * words. QalvoInitFailure picks a message by code. For engine-list and back-end loading failures,
 * it checks the back-end library and then the configuration file under the home, and names the
 * first it cannot read. Paths under the home are joined by Below. The text after the first comma
 * in the server string replaces the default configuration path.
 */
#include "qalvo_errors.h"

#include <unistd.h>

#include "qalvo_sdk.h"

namespace {

// access() tests with the process's real IDs. A file that exists but cannot be read counts as
// missing here.
bool Readable(const std::string &path) {
  return access(path.c_str(), R_OK) == 0;
}

// Trailing slashes are trimmed but a lone "/" is kept. So "/opt/n//" gives "/opt/n/<relative>",
// "/" gives "//<relative>", and an empty home gives "/<relative>".
std::string Below(const std::string &home, const char *relative) {
  std::string path = home;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + relative;
}

}  // namespace

const char *QalvoErrorName(int code) {
// #code turns each macro name into text, so every table entry carries its own name.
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
  // Searches the table in order, so if two names shared a value the first one listed would be
  // returned.
  for (const auto &entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return "a code of the server";
}

std::string QalvoBackEndPath(const std::string &home) {
  return Below(home, "bin/libTalvexProxy.so");
}

// The path after ',' in the Init text, else conf/Qalvo_SDK.conf under the home.
std::string QalvoConfigPath(const std::string &home, const std::string &server) {
  const size_t comma = server.find(',');
  if (comma != std::string::npos) return server.substr(comma + 1);
  return Below(home, "conf/Qalvo_SDK.conf");
}

std::string QalvoInitFailure(int code, const std::string &home, const std::string &server) {
  switch (code) {
    case QALVO_ERR_HOME_NOT_SET:
      return "NIMBREL_HOME is not set";
    case QALVO_ERR_HOME_INVALID:
      return "NIMBREL_HOME (" + home + ") does not exist";
    case QALVO_ERR_ENGINE_LIST:
    // The library is checked before the configuration file. If both can be read, the fault must
    // lie in loading the library or in the operations it exports.
    case QALVO_ERR_LOAD_BACKEND: {
      const std::string library = QalvoBackEndPath(home);
      if (!Readable(library)) return library + " is missing";
      const std::string config = QalvoConfigPath(home, server);
      if (!Readable(config)) return config + " is missing or unreadable";
      return library + " could not be loaded or lacks tvx_proxy_ operations";
    }
    case QALVO_ERR_FAILED:
      // Only the address before any comma is named. With no comma, find returns npos and substr
      // keeps the whole text.
      return "no recogniser server accepted a connection at " + server.substr(0, server.find(','));
    case QALVO_ERR_UNSUPPORTED:
      return "the server address has no ':port'";
    // Other codes get an empty text, because their name says all there is.
    default:
      return "";
  }
}
