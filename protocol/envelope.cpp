/*
 * Wraps protobuf serialisation and parsing in calls that report failure through a Status instead
 * of logging or aborting, and builds and reads the two envelopes of a recognition exchange.
 * Required-field and INT_MAX size checks come first, so the builders leave *header as it was when
 * those checks refuse the inner message. The readers copy the access wrapper, reject a data_len
 * that does not fit the carried bytes, and parse that prefix with Parse.
 */
#include "protocol/envelope.h"

#include <climits>
#include <utility>

namespace nimbrel::protocol::envelope {

namespace {

using google::protobuf::Message;

// The runtime's array interfaces take an int size; anything larger is refused up front.
constexpr size_t kMaxBytes = static_cast<size_t>(INT_MAX);

Status Fail(Error error, std::string detail) {
  return Status{error, std::move(detail)};
}

// The detail names the type and the runtime's list of unset required field paths.
Status MissingRequired(const Message &message) {
  return Fail(Error::kMissingRequired,
              message.GetTypeName() + ": " + message.InitializationErrorString());
}

// Checks `message` for serialisation and returns its byte count through *size.
Status CheckSerializable(const Message &message, size_t *size) {
  // IsInitialized covers required fields in nested messages too. The size is measured once here
  // and reused by the caller.
  if (!message.IsInitialized()) return MissingRequired(message);
  *size = message.ByteSizeLong();
  if (*size > kMaxBytes) {
    return Fail(Error::kTooLarge, message.GetTypeName() + ": " + std::to_string(*size) + " bytes");
  }
  return {};
}

// Parses the first data_len bytes of a carried `data` field, never reading beyond it.
Status ParseCarried(const std::string &data, int32_t data_len, Message *inner) {
  // data_len may be shorter than data: with 10 bytes of data, a data_len of 8 parses the first 8
  // bytes and ignores the rest, while 12 or -1 is refused before any byte is read.
  if (data_len < 0 || static_cast<size_t>(data_len) > data.size()) {
    return Fail(Error::kBadDataLen, "data_len " + std::to_string(data_len) + " with " +
                                        std::to_string(data.size()) + " bytes of data");
  }
  return Parse(data.data(), static_cast<size_t>(data_len), inner);
}

}  // namespace

// A value outside the enumeration, cast from an integer, reaches the final fallback.
const char *ErrorName(Error error) {
  switch (error) {
    case Error::kNone:
      return "ok";
    case Error::kMissingRequired:
      return "missing required field";
    case Error::kMalformed:
      return "malformed bytes";
    case Error::kTooLarge:
      return "too large";
    case Error::kBufferTooSmall:
      return "buffer too small";
    case Error::kNoPayload:
      return "no payload";
    case Error::kBadDataLen:
      return "bad data_len";
    case Error::kAccessError:
      return "access error";
  }
  return "unknown error";
}

Status Serialize(const Message &message, std::string *out) {
  size_t size = 0;
  if (Status status = CheckSerializable(message, &size); !status.ok()) return status;
  // The message is serialised into a local string and moved in only on success, so *out keeps its
  // content on failure. The partial form skips the required-field check, which has already been
  // done.
  std::string bytes;
  if (!message.SerializePartialToString(&bytes)) {
    return Fail(Error::kTooLarge, message.GetTypeName() + ": the runtime refused to serialise");
  }
  *out = std::move(bytes);
  return {};
}

Status SerializeToArray(const Message &message, void *buffer, size_t size, size_t *written) {
  *written = 0;
  size_t needed = 0;
  if (Status status = CheckSerializable(message, &needed); !status.ok()) return status;
  if (needed > size) {
    return Fail(Error::kBufferTooSmall, message.GetTypeName() + ": needs " +
                                            std::to_string(needed) + " bytes, buffer has " +
                                            std::to_string(size));
  }
  // The cast cannot overflow, because CheckSerializable has already limited needed to INT_MAX.
  if (!message.SerializePartialToArray(buffer, static_cast<int>(needed))) {
    return Fail(Error::kTooLarge, message.GetTypeName() + ": the runtime refused to serialise");
  }
  *written = needed;
  return {};
}

Status Parse(const void *data, size_t size, Message *message) {
  if (size > kMaxBytes) {
    message->Clear();
    return Fail(Error::kTooLarge, message->GetTypeName() + ": " + std::to_string(size) + " bytes");
  }
  // Parse partially and check afterwards: the runtime's checking parse would log the
  // missing fields on its own, and the caller decides how to report them.
  static const char kNoBytes = 0;
  // An empty input may carry a null pointer. The address of a static byte is passed instead, so
  // the runtime always gets a valid pointer and reads nothing, since size is 0.
  if (!message->ParsePartialFromArray(data != nullptr ? data : &kNoBytes, static_cast<int>(size))) {
    return Fail(Error::kMalformed,
                message->GetTypeName() + ": " + std::to_string(size) + " bytes do not parse");
  }
  if (!message->IsInitialized()) return MissingRequired(*message);
  return {};
}

Status BuildRecogRequest(const QalvoRequestMessage &inner, const AccessFields &access,
                         MessageHeader *header) {
  size_t size = 0;
  // The check runs before Clear, so an inner message that lacks a required field or is too large
  // leaves *header untouched.
  if (Status status = CheckSerializable(inner, &size); !status.ok()) return status;

  // The inner message is written straight into the carried field, whose memory a header
  // that is filled again and again keeps from one request to the next.
  header->Clear();
  header->set_message_type(MessageHeader::QalvoRecogRequest);
  header->set_name(kRequestName);
  auto *wrapper = header->MutableExtension(capbility::capbility_access_message);
  if (!inner.SerializePartialToString(wrapper->mutable_data())) {
    header->Clear();
    return Fail(Error::kTooLarge, inner.GetTypeName() + ": the runtime refused to serialise");
  }
  // The length is taken from what was actually written, and it fits int32 because the size check
  // came first.
  wrapper->set_data_len(static_cast<int32_t>(wrapper->data().size()));
  wrapper->set_capkey(inner.cap_name());
  wrapper->set_property(access.property);
  wrapper->set_sdk_version(access.sdk_version);
  wrapper->set_identify(inner.identify());
  // Copied only when present, so the wrapper's chunk_no presence mirrors the inner request's.
  if (inner.has_chunk_no()) wrapper->set_chunk_no(inner.chunk_no());
  wrapper->set_udid_type(access.udid_type);
  wrapper->set_udid(access.udid);
  return {};
}

Status ReadRecogRequest(const MessageHeader &header, capbility::CapbilityAccessMessage *access,
                        QalvoRequestMessage *inner) {
  // GetExtension alone would yield an empty wrapper, so an absent extension is reported here.
  if (!header.HasExtension(capbility::capbility_access_message)) {
    return Fail(Error::kNoPayload, "the envelope carries no CapbilityAccessMessage");
  }
  const auto &wrapper = header.GetExtension(capbility::capbility_access_message);
  // The wrapper is copied before parsing, so *access is filled even when the inner parse fails.
  if (access != nullptr) access->CopyFrom(wrapper);
  return ParseCarried(wrapper.data(), wrapper.data_len(), inner);
}

Status BuildRecogReply(const ReplyFields &fields, const QalvoResponseMessage &inner,
                       MessageHeader *header) {
  std::string bytes;
  // A refused inner response returns here, before BuildRecogReplyRaw clears *header.
  if (Status status = Serialize(inner, &bytes); !status.ok()) return status;
  return BuildRecogReplyRaw(fields, bytes, header);
}

Status BuildRecogReplyRaw(const ReplyFields &fields, std::string_view inner_bytes,
                          MessageHeader *header) {
  // The check runs before Clear, so *header stays unchanged when the data is refused.
  if (inner_bytes.size() > kMaxBytes) {
    return Fail(Error::kTooLarge, std::to_string(inner_bytes.size()) + " bytes of reply data");
  }
  header->Clear();
  header->set_message_type(MessageHeader::QalvoRecogResponse);
  header->set_name(kReplyName);
  auto *wrapper = header->MutableExtension(capbility::capbility_access_response_message);
  wrapper->set_token(fields.token);
  wrapper->set_error_no(fields.error_no);
  wrapper->set_error_desc(fields.error_desc);
  wrapper->set_process_time(fields.process_time);
  wrapper->set_data_len(static_cast<int32_t>(inner_bytes.size()));
  wrapper->set_data(inner_bytes.data(), inner_bytes.size());
  return {};
}

Status ReadRecogReply(const MessageHeader &header,
                      capbility::CapbilityAccessResponseMessage *access,
                      QalvoResponseMessage *inner) {
  // There is no presence check: an absent extension reads as the default wrapper, with error_no 0
  // and empty data, and then fails in the inner parse.
  const auto &wrapper = header.GetExtension(capbility::capbility_access_response_message);
  if (access != nullptr) access->CopyFrom(wrapper);
  // The server's error takes precedence, and data is not parsed in that case.
  if (wrapper.error_no() != 0) {
    return Fail(Error::kAccessError,
                "error_no " + std::to_string(wrapper.error_no()) + ": " + wrapper.error_desc());
  }
  return ParseCarried(wrapper.data(), wrapper.data_len(), inner);
}

}  // namespace nimbrel::protocol::envelope
