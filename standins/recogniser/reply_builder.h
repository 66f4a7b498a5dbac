// Builds the bytes of one scripted reply: the inner response, the access layer, the envelope
// and the 4-byte length frame around it.
#ifndef MORVIK_STANDINS_RECOGNISER_REPLY_BUILDER_H_
#define MORVIK_STANDINS_RECOGNISER_REPLY_BUILDER_H_

#include <string>

#include "default_answer.h"
#include "recogniser_server.h"

namespace morvik::standin {

// Read access to a Reply's settings for the server's own code.
struct ReplyAccess {
  static int error_no(const Reply &r) { return r.error_no_; }
  static const std::string &raw(const Reply &r) { return r.raw_; }
  static const std::string &error_desc(const Reply &r) { return r.error_desc_; }
  static const std::optional<int> &status(const Reply &r) { return r.status_; }
  static const auto &edit(const Reply &r) { return r.edit_; }
  static int access_data_len_delta(const Reply &r) { return r.access_data_len_delta_; }
  static const std::vector<Reply::Piece> &pieces(const Reply &r) { return r.pieces_; }
  static bool two_frames(const Reply &r) { return r.two_frames_; }
  static bool close_after(const Reply &r) { return r.close_after_; }
};

struct BuiltReply {
  std::string frame;       // length prefix and body; empty when nothing is to be sent
  bool has_inner = false;  // an inner response was built
  std::string token;       // its result_token as sent (after any Edit)
  // Why no reply could be built (the envelope helpers refused it); empty when one was. The
  // connection is then closed, so the client sees a lost reply instead of waiting for one.
  std::string failure;
};

// `token` is the result_token to answer with. Runs the reply's Edit callback. Any thread.
BuiltReply BuildReply(const Reply &reply, const RecordedRequest &request, const TaskAudio &audio,
                      const std::string &token);

// The 4-byte big-endian length followed by `body`.
std::string Frame(const std::string &body);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_REPLY_BUILDER_H_
