// Bytes from the network, read as an envelope and then by both exchange readers. Whatever
// parses must serialise again and parse back to the same message: a reader never accepts
// what it cannot hand on, and never reads beyond the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "protocol/envelope.h"

namespace {

using namespace nimbrel::protocol;  // NOLINT: fuzz target

void Check(bool condition) {
  if (!condition) std::abort();
}

// Bytes are compared rather than messages, so that a NaN float still counts as equal.
void RoundTrip(const google::protobuf::Message &message) {
  std::string bytes;
  Check(envelope::Serialize(message, &bytes).ok());
  std::unique_ptr<google::protobuf::Message> again(message.New());
  Check(envelope::Parse(bytes.data(), bytes.size(), again.get()).ok());
  std::string bytes_again;
  Check(envelope::Serialize(*again, &bytes_again).ok());
  Check(bytes == bytes_again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MessageHeader header;
  if (!envelope::Parse(data, size, &header).ok()) return 0;
  RoundTrip(header);

  capbility::CapbilityAccessResponseMessage access;
  QalvoResponseMessage response;
  envelope::Status s = envelope::ReadRecogReply(header, &access, &response);
  if (s.ok()) {
    Check(access.data_len() >= 0 && static_cast<size_t>(access.data_len()) <= access.data().size());
    RoundTrip(response);
  }

  capbility::CapbilityAccessMessage request_access;
  QalvoRequestMessage request;
  if (envelope::ReadRecogRequest(header, &request_access, &request).ok()) RoundTrip(request);
  return 0;
}
