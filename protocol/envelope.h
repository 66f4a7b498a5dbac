// Builders and readers of the one exchange the system performs with the recogniser server:
// the recognition request and its reply.
//
// Request (proxy -> server): a MessageHeader of type 31 (QalvoRecogRequest) named
// "CapbilityAccessMessage"; its extension 1053 (capbility_access_message) carries a
// CapbilityAccessMessage whose `data` holds a serialised, bare QalvoRequestMessage and whose
// `data_len` is the byte count of that data.
// Reply (server -> proxy): a MessageHeader of type 32 (QalvoRecogResponse); its extension
// 1054 (capbility_access_response_message) carries a CapbilityAccessResponseMessage whose
// `data` holds a serialised, bare QalvoResponseMessage when its `error_no` is 0.
//
// Linking: these helpers and the generated classes live in the static library
// morvik_protocol. A shared library must link it whole ($<LINK_LIBRARY:WHOLE_ARCHIVE,
// morvik_protocol>), and a process must hold only one copy of it (see CMakeLists.txt).
//
// Every function here is reentrant and may be called on any thread; the messages passed
// in must not be used by another thread during the call. No function aborts the process:
// a message that misses a required field, bytes that do not parse and lengths that do not
// fit are reported through the returned Status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capbility_asr.pb.h"
#include "nimbrel_protocol_lite.pb.h"
#include "qalvo_protocol.pb.h"

namespace nimbrel::protocol::envelope {

// Name of the request envelope, and of the reply envelope that our server builds. The
// client does not examine a reply's type or name.
inline constexpr char kRequestName[] = "CapbilityAccessMessage";
inline constexpr char kReplyName[] = "CapbilityAccessResponseMessage";
// Version text of the client side, sent in CapbilityAccessMessage.sdk_version.
inline constexpr char kSdkVersion[] = "3.5";

enum class Error {
  kNone = 0,
  kMissingRequired,  // a message lacks a required field (to serialise, or after parsing)
  kMalformed,        // the bytes are not a valid encoding of the message
  kTooLarge,         // more bytes than the runtime handles (over INT_MAX) or data_len holds
  kBufferTooSmall,   // SerializeToArray: the buffer is smaller than the message
  kNoPayload,        // ReadRecogRequest: the envelope has no extension 1053
  kBadDataLen,       // data_len is negative or larger than the bytes present in data
  kAccessError,      // ReadRecogReply: the server's access reply has error_no != 0
};

struct Status {
  Error error = Error::kNone;
  // Readable detail for a log line: the missing field paths, the lengths that disagree, or
  // (for kAccessError) the server's error_no and error_desc.
  std::string detail;

  bool ok() const { return error == Error::kNone; }
};

// Stable short name of an error ("missing required field", ...), for log lines.
const char *ErrorName(Error error);

// --- any message -----------------------------------------------------------------------

// Serialises `message` into *out (replacing its content). Refuses a message that lacks a
// required field anywhere in it (kMissingRequired, detail = the missing paths) and one
// larger than INT_MAX bytes (kTooLarge); *out is left unchanged on failure.
Status Serialize(const google::protobuf::Message &message, std::string *out);

// Serialises `message` into buffer[0, size) and sets *written to its byte count
// (ByteSizeLong). Same refusals as Serialize, plus kBufferTooSmall when it does not fit;
// on failure nothing is written to buffer and *written is 0.
Status SerializeToArray(const google::protobuf::Message &message, void *buffer, size_t size,
                        size_t *written);

// Parses exactly `size` bytes at `data` into *message (cleared first). kMalformed when the
// bytes are not a valid encoding or not consumed to the end, kMissingRequired when a
// required field is unset anywhere in the result, kTooLarge above INT_MAX bytes. On
// failure *message is partly filled and must be discarded. Unknown fields and enumeration
// values outside their enumeration are kept as unknown fields and written back by the
// next serialisation. `data` may be null when `size` is 0.
Status Parse(const void *data, size_t size, google::protobuf::Message *message);

// --- request (client builds, server reads) ---------------------------------------------

// The fields of the access wrapper that do not repeat the inner request.
struct AccessFields {
  std::string property;  // recognition property text, "," post-process text
  std::string sdk_version = kSdkVersion;
  int32_t udid_type = 0;
  std::string udid;  // device identifier text: "0:" followed by the machine identifier
};

// Fills *header (cleared first) with the recognition request that carries `inner`:
// message_type 31, name "CapbilityAccessMessage", extension 1053 with
//   data = the serialised inner request, data_len = its byte count,
//   capkey = inner.cap_name(), identify = inner.identify(),
//   chunk_no = inner.chunk_no() when the inner request has one,
//   property, sdk_version, udid_type and udid from `access`.
// Refuses an inner request that lacks a required field (identify, cap_name, data or
// data_len; kMissingRequired) or is too large for data_len (kTooLarge); *header is left
// unchanged then. The result always serialises (Serialize succeeds on it).
Status BuildRecogRequest(const QalvoRequestMessage &inner, const AccessFields &access,
                         MessageHeader *header);

// Reads a parsed request envelope (see Parse): copies its extension 1053 into *access
// (when access is not null) and parses the first data_len bytes of its data into *inner.
// kNoPayload when the envelope carries no extension 1053; kBadDataLen when data_len is
// negative or larger than data; otherwise the inner parse's status. The envelope's
// message_type and name are not examined.
Status ReadRecogRequest(const MessageHeader &header, capbility::CapbilityAccessMessage *access,
                        QalvoRequestMessage *inner);

// --- reply (server builds, client reads) -----------------------------------------------

// The fields of the access reply besides its data.
struct ReplyFields {
  std::string token;
  int32_t error_no = 0;  // 0: the access succeeded and data holds the inner response
  std::string error_desc;
  int32_t process_time = 0;
};

// Fills *header (cleared first) with a reply of type 32 named "CapbilityAccessResponseMessage"
// whose extension 1054 carries `fields`, data = the serialised `inner` and data_len = its
// byte count. Refuses an inner response that lacks a required field (kMissingRequired) or
// is too large (kTooLarge); *header is left unchanged then.
Status BuildRecogReply(const ReplyFields &fields, const QalvoResponseMessage &inner,
                       MessageHeader *header);

// As BuildRecogReply, but data is `inner_bytes` as given, unchecked (empty for an error
// reply; arbitrary bytes for a server that must send a broken answer). data_len = their
// count; kTooLarge when that exceeds INT_MAX, *header unchanged then.
Status BuildRecogReplyRaw(const ReplyFields &fields, std::string_view inner_bytes,
                          MessageHeader *header);

// Reads a parsed reply envelope (see Parse): copies its extension 1054 into *access (when
// access is not null; an envelope without it reads as an empty access reply, error_no 0,
// data_len 0), then
//   - error_no != 0: kAccessError, detail = error_no and error_desc; *inner is untouched;
//   - data_len negative or larger than data: kBadDataLen (no byte beyond data is read);
//   - otherwise the first data_len bytes of data are parsed into *inner, and the status is
//     that parse's (an absent extension thus ends in kMissingRequired: zero bytes lack the
//     inner response's required fields).
// The envelope's message_type and name are not examined. On success the caller still
// compares inner->identify() with the request's.
Status ReadRecogReply(const MessageHeader &header,
                      capbility::CapbilityAccessResponseMessage *access,
                      QalvoResponseMessage *inner);

}  // namespace nimbrel::protocol::envelope
