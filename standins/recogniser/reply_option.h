// Replies named in text, for scripting the stand-in from a command line:
//   default | access-error:N | inner-error:N | wrong-identify | bad-inner | missing-extension |
//   zero-length | close | silence
// optionally followed by ",status=N" (inner recog_status), ",delay=MS" and
// ",say=START:TEXT;START:TEXT..." (a freetalk result of those segments, one sentence each).
#ifndef MORVIK_STANDINS_RECOGNISER_REPLY_SPEC_H_
#define MORVIK_STANDINS_RECOGNISER_REPLY_SPEC_H_

#include <optional>
#include <string>

#include "recogniser_server.h"

namespace morvik::standin {

// The reply `spec` names; nullopt for a text that names none. Any thread.
std::optional<Reply> ParseReplySpec(const std::string &spec);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_REPLY_SPEC_H_
