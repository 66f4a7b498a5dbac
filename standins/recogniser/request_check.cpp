/*
 * Decodes one request frame body layer by layer and records both the values found and every rule
 * broken. CheckRequest parses the envelope header, copies the access extension's fields into the
 * record and checks them with CheckAccess. It then parses the inner request from the access data,
 * moves its fields in with CopyInner and checks them with CheckInner, which also runs CheckChunk.
 * Problems are collected as text instead of stopping at the first one. Only a layer that cannot be
 * read ends the check early, and has_access and inner_parsed show how far decoding got.
 */
#include "request_check.h"

#include <string>

#include "capbility_asr.pb.h"
#include "nimbrel_protocol_lite.pb.h"
#include "protocol/envelope.h"
#include "qalvo_protocol.pb.h"

namespace morvik::standin {
namespace {

namespace np = nimbrel::protocol;
namespace cap = nimbrel::protocol::capbility;
namespace envelope = nimbrel::protocol::envelope;

constexpr int kRecogRequestType = 31;  // MessageHeader::QalvoRecogRequest

// Takes the audio out of `in` rather than copying it.
void CopyInner(np::QalvoRequestMessage &in, RecordedRequest &out) {
  out.identify = in.identify();
  out.cap_name = in.cap_name();
  // Swapping leaves the parsed message's data empty, so `in` holds no audio afterwards.
  out.audio.swap(*in.mutable_data());
  out.audio_size = out.audio.size();
  out.data_len = in.data_len();
  // Optional fields are copied only when present, so a field the client left out stays
  // distinguishable from one sent with its default value.
  if (in.has_task_config()) out.task_config = in.task_config();
  if (in.has_result_token()) out.result_token = in.result_token();
  if (in.has_chunk_no()) out.chunk_no = in.chunk_no();
  if (in.has_resource_buildin()) out.resource_buildin = in.resource_buildin();
  if (in.has_proload_resource()) out.proload_resource = in.proload_resource();
  if (in.has_resource_data()) out.resource_data = in.resource_data();
  if (in.has_resource_data_len()) out.resource_data_len = in.resource_data_len();
  if (in.has_resource_type()) out.resource_type = static_cast<int>(in.resource_type());
}

// The access fields that are the same for every request a client sends.
void CheckAccess(RecordedRequest &r) {
  auto problem = [&r](std::string text) { r.problems.push_back(std::move(text)); };
  if (r.sdk_version != envelope::kSdkVersion)
    problem("sdk_version is not " + std::string(envelope::kSdkVersion));
  if (r.udid_type != 0) problem("udid_type is not 0");
  // "0:" alone fails, because at least one byte must follow the prefix.
  if (!r.udid || r.udid->size() <= 2 || r.udid->compare(0, 2, "0:") != 0) {
    problem("udid is not \"0:\" followed by the machine identifier");
  }
  // Any comma passes; the text on either side of it is not inspected.
  if (!r.property || r.property->find(',') == std::string::npos) {
    problem("property is not the property text, a comma and the post-processing text");
  }
}

// Chunk numbers: -1 is a task of its own (or a stream closed before it started), 1 starts a
// real-time stream, and a follow-up chunk n >= 2 continues one; a closing chunk is negated.
// Only the task's first request carries the task configuration and the resource; every
// follow-up carries the stream's result_token; a closing follow-up carries no audio.
void CheckChunk(RecordedRequest &r) {
  auto problem = [&r](std::string text) { r.problems.push_back(std::move(text)); };
  if (!r.chunk_no) {
    problem("no chunk_no");
    return;
  }
  int chunk = *r.chunk_no;
  if (chunk == 0) {
    problem("chunk_no 0");
    return;
  }
  // Only 1 and -1 count as first chunks. For example, 3 continues a stream and -3 closes one, and
  // both need the result_token.
  bool follow_up = chunk >= 2 || chunk <= -2;
  if (follow_up) {
    if (!r.result_token)
      problem("follow-up chunk " + std::to_string(chunk) + " without result_token");
    if (r.task_config) problem("follow-up chunk " + std::to_string(chunk) + " with task_config");
    if (r.resource_buildin || r.proload_resource || r.resource_data || r.resource_type) {
      problem("follow-up chunk " + std::to_string(chunk) + " with resource fields");
    }
  } else if (r.result_token) {
    problem("first chunk " + std::to_string(chunk) + " with result_token");
  }
  // A closing chunk must be empty and a positive chunk must carry audio; -1 is held to neither
  // rule.
  if (chunk <= -2 && !r.audio.empty()) problem("closing chunk with audio");
  if (chunk > 0 && r.audio.empty()) problem("chunk " + std::to_string(chunk) + " without audio");
}

void CheckInner(RecordedRequest &r) {
  auto problem = [&r](std::string text) { r.problems.push_back(std::move(text)); };
  if (r.identify != r.access_identify) {
    problem("inner identify '" + r.identify + "' differs from access identify '" +
            r.access_identify + "'");
  }
  if (r.cap_name != r.capkey) {
    problem("inner cap_name '" + r.cap_name + "' differs from capkey '" + r.capkey + "'");
  }
  // The two must agree exactly, e.g. data_len 320 with 320 audio bytes passes, and any negative
  // data_len is reported.
  if (static_cast<size_t>(r.data_len) != r.audio.size() || r.data_len < 0) {
    problem("inner data_len " + std::to_string(r.data_len) + " but " +
            std::to_string(r.audio.size()) + " audio bytes");
  }
  // Both chunk numbers being absent counts as agreement here; CheckChunk then reports the missing
  // chunk_no.
  if (r.chunk_no != r.access_chunk_no) {
    problem("chunk_no differs between the access layer and the inner request");
  }
  CheckChunk(r);
  if (r.resource_data && r.resource_data_len != static_cast<int>(r.resource_data->size())) {
    problem("resource_data_len does not match resource_data");
  }
  if (r.resource_type && !r.resource_data) problem("resource_type without resource_data");
  // resource_buildin 1 needs proload_resource and 0 needs resource_data, and any other value is a
  // problem in itself. Without resource_buildin, neither proload_resource nor resource_data may
  // appear.
  if (r.resource_buildin) {
    if (*r.resource_buildin == 1 && !r.proload_resource) {
      problem("resource_buildin 1 without proload_resource");
    } else if (*r.resource_buildin == 0 && !r.resource_data) {
      problem("resource_buildin 0 without resource_data");
    } else if (*r.resource_buildin != 0 && *r.resource_buildin != 1) {
      problem("resource_buildin " + std::to_string(*r.resource_buildin));
    }
  } else if (r.proload_resource || r.resource_data) {
    problem("resource fields without resource_buildin");
  }
}

}  // namespace

void CheckRequest(std::string_view body, RecordedRequest &out) {
  auto problem = [&out](std::string text) { out.problems.push_back(std::move(text)); };
  np::MessageHeader header;
  // A body that does not parse can tell nothing more, so the check ends with only its size noted.
  if (!envelope::Parse(body.data(), body.size(), &header).ok()) {
    problem("request envelope does not parse (" + std::to_string(body.size()) + " bytes)");
    return;
  }
  // Recorded only when the header carries a type.
  if (header.has_message_type()) out.message_type = static_cast<int>(header.message_type());
  out.header_name = header.name();
  if (out.message_type != kRecogRequestType) problem("message_type is not QalvoRecogRequest");
  if (out.header_name != envelope::kRequestName) {
    problem("envelope name '" + out.header_name + "'");
  }
  // Without the access extension there is no inner request to reach, so checking stops here.
  if (!header.HasExtension(cap::capbility_access_message)) {
    problem("no CapbilityAccessMessage extension");
    return;
  }
  out.has_access = true;
  const cap::CapbilityAccessMessage &access = header.GetExtension(cap::capbility_access_message);
  out.capkey = access.capkey();
  if (access.has_property()) out.property = access.property();
  if (access.has_sdk_version()) out.sdk_version = access.sdk_version();
  out.access_identify = access.identify();
  if (access.has_chunk_no()) out.access_chunk_no = access.chunk_no();
  if (access.has_udid_type()) out.udid_type = access.udid_type();
  if (access.has_udid()) out.udid = access.udid();
  out.access_data_len = access.data_len();
  // CheckAccess only appends problems, so decoding goes on below even when the access fields are
  // wrong.
  CheckAccess(out);
  // The length is checked before the inner parse, and a mismatch ends the check. Because the
  // negative test comes first, the cast to size_t is applied only to a non-negative value.
  if (access.data_len() < 0 || static_cast<size_t>(access.data_len()) != access.data().size()) {
    problem("access data_len " + std::to_string(access.data_len()) + " but " +
            std::to_string(access.data().size()) + " data bytes");
    return;
  }
  np::QalvoRequestMessage inner;
  if (!envelope::Parse(access.data().data(), access.data().size(), &inner).ok()) {
    problem("inner request does not parse");
    return;
  }
  out.inner_parsed = true;
  // Copying must come before CheckInner, whose rules read the inner fields from `out` next to the
  // access fields stored above.
  CopyInner(inner, out);
  CheckInner(out);
}

}  // namespace morvik::standin
