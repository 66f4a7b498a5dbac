// What the recognition API's result codes mean to someone running qalvo_recognize, and what
// to do about them. The advice looks at the NIMBREL_HOME in use, so that a missing back end
// or configuration file is named.
#pragma once

#include <string>

struct CallContext {
  std::string home;        // NIMBREL_HOME as the program runs with it; empty when unset
  std::string server;      // the SERVER argument, "a.b.c.d:port[,conf path]"
  std::string capability;  // the --cap value
};

// "QALVO_ERR_ENGINE_LIST" for 5; "a code of the server" for numbers the API does not name.
const char *ErrorName(int code);

// One sentence or two on what went wrong in `call` (e.g. "Qalvo_Init") with `code` and what
// to do; empty when there is nothing to add to the name.
std::string ErrorAdvice(const std::string &call, int code, const CallContext &context);

// The folder layout qalvo_recognize needs under NIMBREL_HOME, a few lines.
extern const char kHomeLayout[];
