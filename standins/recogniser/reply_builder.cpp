/*
 * Turns one scripted Reply into the exact bytes written back to the client. BuildReply picks a
 * path by the reply's kind. Some kinds return at once with no frame, a bare length prefix or raw
 * bytes. The rest build a MessageHeader, either with no access extension or through the envelope
 * helper with access fields and inner data from InnerResponse, then serialise it and put a Frame
 * prefix in front. When a helper refuses, Unsent empties the frame and records why.
 */
#include "reply_builder.h"

#include "capbility_asr.pb.h"
#include "nimbrel_protocol_lite.pb.h"
#include "protocol/envelope.h"
#include "qalvo_protocol.pb.h"

namespace morvik::standin {
namespace {

namespace np = nimbrel::protocol;
namespace cap = nimbrel::protocol::capbility;

constexpr int kProcessTimeMs = 3;

// A length-delimited field 1 that announces 16 bytes and carries 1: never a valid message.
const std::string kBadInnerBytes("\x0a\x10x", 3);

namespace envelope = nimbrel::protocol::envelope;

// Keeps has_inner and token if InnerResponse already ran, so the caller still learns which token
// was meant; the empty frame means nothing is written.
BuiltReply Unsent(BuiltReply &out, const envelope::Status &status) {
  out.frame.clear();
  out.failure = std::string(envelope::ErrorName(status.error)) + ": " + status.detail;
  return out;
}

std::string InnerResponse(const Reply &reply, const RecordedRequest &request,
                          const TaskAudio &audio, const std::string &token, BuiltReply &out) {
  np::QalvoResponseMessage inner;
  // kWrongIdentify answers under a different identify, e.g. a request with identify "abc" gets
  // "abc-other".
  inner.set_identify(reply.kind() == Reply::Kind::kWrongIdentify ? request.identify + "-other"
                                                                 : request.identify);
  // Only kInnerError carries a number, and an inner error numbered 0 still gets the "success"
  // description below.
  int error_no = reply.kind() == Reply::Kind::kInnerError ? ReplyAccess::error_no(reply) : 0;
  inner.set_error_no(error_no);
  inner.set_error_desc(error_no == 0 ? "success" : ReplyAccess::error_desc(reply));
  inner.set_process_time(kProcessTimeMs);
  inner.set_result_token(token);
  if (ReplyAccess::status(reply)) inner.set_recog_status(*ReplyAccess::status(reply));
  // The Edit runs after the default result is filled in, so it sees every field set above and may
  // overwrite any of them, the token included; out.token is read only afterwards for that reason.
  FillDefaultResult(request, audio, inner);
  if (ReplyAccess::edit(reply)) ReplyAccess::edit(reply)(request, inner);
  out.has_inner = true;
  out.token = inner.result_token();
  // Partial: an Edit may drop required fields on purpose to test the client's parse check.
  return inner.SerializePartialAsString();
}

}  // namespace

std::string Frame(const std::string &body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string frame(4, '\0');
  // Big-endian, e.g. a 300-byte body gives the prefix bytes 00 00 01 2C.
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  return frame + body;
}

BuiltReply BuildReply(const Reply &reply, const RecordedRequest &request, const TaskAudio &audio,
                      const std::string &token) {
  BuiltReply out;
  switch (reply.kind()) {
    // Both kinds leave frame and failure empty, so no bytes are built.
    case Reply::Kind::kCloseWithoutReply:
    case Reply::Kind::kSilence:
      return out;
    case Reply::Kind::kZeroLengthFrame:
      // Four zero bytes with no body after them.
      out.frame = Frame("");
      return out;
    case Reply::Kind::kRaw:
      // The raw bytes go out exactly as scripted, with no length prefix added.
      out.frame = ReplyAccess::raw(reply);
      return out;
    default:
      break;
  }
  np::MessageHeader envelope;
  // Only the type and name are set, so this header carries no access extension at all.
  if (reply.kind() == Reply::Kind::kMissingExtension) {
    envelope.set_message_type(np::MessageHeader::QalvoRecogResponse);
    envelope.set_name(envelope::kReplyName);
  } else {
    envelope::ReplyFields fields;
    // The access token follows the request's sequence number, e.g. sequence 7 gives "access-7".
    fields.token = "access-" + std::to_string(request.sequence);
    fields.process_time = kProcessTimeMs;
    std::string data;
    // An access error sends no inner data: data stays empty.
    if (reply.kind() == Reply::Kind::kAccessError) {
      fields.error_no = ReplyAccess::error_no(reply);
      fields.error_desc = ReplyAccess::error_desc(reply);
    } else {
      fields.error_desc = "success";
      data = reply.kind() == Reply::Kind::kBadInnerBytes
                 ? kBadInnerBytes
                 : InnerResponse(reply, request, audio, token, out);
    }
    // The inner bytes go in unchecked on purpose: an Edit may have dropped required fields.
    envelope::Status built = envelope::BuildRecogReplyRaw(fields, data, &envelope);
    if (!built.ok()) return Unsent(out, built);
    auto *access = envelope.MutableExtension(cap::capbility_access_response_message);
    // Shifts the announced data_len by the scripted delta from whatever the helper set, e.g. a
    // delta of -1 on 40 bytes announces 39; a delta of 0 leaves it unchanged.
    access->set_data_len(access->data_len() + ReplyAccess::access_data_len_delta(reply));
  }
  std::string body;
  envelope::Status serialised = envelope::Serialize(envelope, &body);
  if (!serialised.ok()) return Unsent(out, serialised);
  out.frame = Frame(body);
  return out;
}

}  // namespace morvik::standin
