// What the recognition API's result codes are called and what a failed Qalvo_Init means,
// for programs that report them to a person: the service's console and qalvo_recognize.
#pragma once

#include <string>

// "QALVO_ERR_HOME_NOT_SET" for 36; "a code of the server" for numbers the API does not name.
const char *QalvoErrorName(int code);

// What went wrong when Qalvo_Init(server) answered `code`, looking at the NIMBREL_HOME in
// use (`home`, empty when unset): "NIMBREL_HOME is not set", "<home>/bin/libTalvexProxy.so
// is missing", ... One clause without a full stop; empty when the name says all there is.
std::string QalvoInitFailure(int code, const std::string &home, const std::string &server);

// The library and configuration file that Qalvo_Init(server) loads under `home`.
std::string QalvoBackEndPath(const std::string &home);
std::string QalvoConfigPath(const std::string &home, const std::string &server);
