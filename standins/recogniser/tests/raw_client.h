// A bare-socket client for driving the stand-in recogniser in tests: it builds requests with
// the protocol classes, frames them by hand and reads reply frames with generous time-outs.
#ifndef MORVIK_STANDINS_RECOGNISER_TESTS_RAW_CLIENT_H_
#define MORVIK_STANDINS_RECOGNISER_TESTS_RAW_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "capbility_asr.pb.h"
#include "nimbrel_protocol_lite.pb.h"
#include "qalvo_protocol.pb.h"

namespace morvik::standin::test {

// What goes into one recognition request. Unset optionals are left out of the message.
struct RequestSpec {
  std::string identify = "42_7_20261214150000_1,task=recognise";
  std::string capkey = "asr.cloud.freetalk";
  std::string audio;
  int chunk_no = -1;
  std::optional<std::string> task_config;
  std::optional<std::string> result_token;
  std::optional<int> resource_buildin;
  std::optional<std::string> proload_resource;
  std::optional<std::string> resource_data;
  std::optional<int> resource_type;
};

// The serialised MessageHeader of a well-formed request for `spec`.
std::string RequestBody(const RequestSpec &spec);
// `body` with the 4-byte big-endian length in front.
std::string Framed(const std::string &body);

struct ParsedReply {
  bool envelope_ok = false;
  nimbrel::protocol::MessageHeader envelope;
  bool has_access = false;
  nimbrel::protocol::capbility::CapbilityAccessResponseMessage access;
  bool inner_ok = false;
  nimbrel::protocol::QalvoResponseMessage inner;
};
ParsedReply ParseReply(const std::string &body);

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool Connect(uint16_t port);
  bool SendBytes(const std::string &bytes);
  bool Send(const RequestSpec &spec) { return SendBytes(Framed(RequestBody(spec))); }
  // The body of the next reply frame; nullopt when the connection closes (or 10 s pass).
  std::optional<std::string> ReadFrame();
  // The next reply frame, parsed. A closed connection gives envelope_ok = false.
  ParsedReply Exchange(const RequestSpec &spec);
  // True when the server closed the connection (EOF) before sending another byte.
  bool ReadsEof();
  // Closes the socket.
  void Close();

 private:
  bool ReadExact(char *buffer, size_t size);
  int fd_ = -1;
};

}  // namespace morvik::standin::test

#endif  // MORVIK_STANDINS_RECOGNISER_TESTS_RAW_CLIENT_H_
