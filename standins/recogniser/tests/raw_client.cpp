/*
 * Builds recognition requests from a RequestSpec, sends them over a loopback TCP socket and reads
 * reply frames back, parsing each reply one layer at a time into a ParsedReply. RequestBody fills
 * the inner QalvoRequestMessage and lets the envelope helpers wrap it. Send chains RequestBody,
 * Framed and SendBytes, and Exchange follows Send with ReadFrame and ParseReply. Every wait for
 * incoming bytes goes through poll with a ten-second limit, so a silent server makes a read return
 * false instead of hanging the test. The client owns fd_: Connect closes any earlier socket first,
 * and the destructor closes the last one.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/envelope.h"
#include "reply_builder.h"

namespace morvik::standin::test {

namespace np = nimbrel::protocol;
namespace cap = nimbrel::protocol::capbility;
namespace envelope = nimbrel::protocol::envelope;

namespace {
// This limit applies to each single poll in ReadExact and ReadsEof, not to a whole frame, so a
// frame that trickles in slowly can take longer than this in total.
constexpr int kReadTimeoutMs = 10000;
}

// Optional fields are set only when the spec holds a value. The inner data_len is always taken
// from the audio size, so a spec can only describe a request whose lengths agree. Mismatched
// lengths have to be built by hand, as the malformed-request cases do.
std::string RequestBody(const RequestSpec &spec) {
  np::QalvoRequestMessage inner;
  inner.set_identify(spec.identify);
  inner.set_cap_name(spec.capkey);
  inner.set_data(spec.audio);
  inner.set_data_len(static_cast<int>(spec.audio.size()));
  if (spec.task_config) inner.set_task_config(*spec.task_config);
  if (spec.result_token) inner.set_result_token(*spec.result_token);
  // chunk_no is always written. RequestSpec's default of -1 therefore goes out as an explicit
  // value rather than being left out.
  inner.set_chunk_no(spec.chunk_no);
  if (spec.resource_buildin) inner.set_resource_buildin(*spec.resource_buildin);
  if (spec.proload_resource) inner.set_proload_resource(*spec.proload_resource);
  if (spec.resource_data) {
    inner.set_resource_data(*spec.resource_data);
    inner.set_resource_data_len(static_cast<int>(spec.resource_data->size()));
  }
  if (spec.resource_type) {
    inner.set_resource_type(
        static_cast<np::QalvoRequestMessage::ResourceFormat>(*spec.resource_type));
  }
  envelope::AccessFields access;
  // These fixed access fields are the property and udid values that the answer tests expect to
  // find on record.
  access.property = "chinese_8k_common,need_nlu=no";
  access.udid = "0:0242ac110002";
  np::MessageHeader header;
  std::string body;
  // Both helpers refuse an incomplete message instead of aborting; a refused request goes
  // out as an empty body, which the server reports as an envelope that does not parse.
  if (!envelope::BuildRecogRequest(inner, access, &header).ok() ||
      !envelope::Serialize(header, &body).ok()) {
    return {};
  }
  return body;
}

// Framing goes through Frame from reply_builder.h, so client frames carry the same 4-byte
// big-endian length prefix as server frames.
std::string Framed(const std::string &body) {
  return Frame(body);
}

ParsedReply ParseReply(const std::string &body) {
  ParsedReply r;
  // Each layer is read only when the layer around it parsed. Together the three flags show which
  // layer failed.
  r.envelope_ok = r.envelope.ParseFromString(body);
  if (!r.envelope_ok) return r;
  r.has_access = r.envelope.HasExtension(cap::capbility_access_response_message);
  // GetExtension returns a default message when the extension is absent, so access is filled in
  // even when has_access is false.
  r.access = r.envelope.GetExtension(cap::capbility_access_response_message);
  // Only the first data_len bytes are parsed, and only when data_len is between zero and the data
  // size. A reply whose data_len overstates its data by 5 bytes therefore leaves inner_ok false.
  if (r.access.data_len() >= 0 &&
      static_cast<size_t>(r.access.data_len()) <= r.access.data().size()) {
    r.inner_ok = r.inner.ParseFromArray(r.access.data().data(), r.access.data_len());
  }
  return r;
}

RawClient::~RawClient() {
  Close();
}

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawClient::Connect(uint16_t port) {
  Close();
  // SOCK_CLOEXEC keeps the socket out of any child process the test might start.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // This is a blocking connect. It returns false when nothing is listening on the port, which is
  // what the tests check after Stop.
  return ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

bool RawClient::SendBytes(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a peer that has closed fail with an error, instead of raising
    // SIGPIPE and killing the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send or any error other than EINTR ends the attempt. Bytes already sent stay on
    // the wire.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawClient::ReadExact(char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p = {fd_, POLLIN, 0};
    // Polling before each recv turns a stalled server into a false result after the timeout. A
    // poll result of 0 means the timeout passed.
    int ready = ::poll(&p, 1, kReadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd_, buffer + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // A recv of 0 is EOF: the peer closed before all of the size bytes arrived.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> RawClient::ReadFrame() {
  unsigned char prefix[4];
  if (!ReadExact(reinterpret_cast<char *>(prefix), 4)) return std::nullopt;
  // The prefix is read as big-endian: for example, 00 00 04 01 gives 1025.
  uint32_t n = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
               (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
  // A zero-length frame gives an empty body rather than nullopt, because ReadExact with size 0
  // returns true at once.
  std::string body(n, '\0');
  if (!ReadExact(body.data(), n)) return std::nullopt;
  return body;
}

ParsedReply RawClient::Exchange(const RequestSpec &spec) {
  // A failed send or read returns a default ParsedReply, in which every flag is false.
  if (!Send(spec)) return {};
  std::optional<std::string> body = ReadFrame();
  if (!body) return {};
  return ParseReply(*body);
}

bool RawClient::ReadsEof() {
  pollfd p = {fd_, POLLIN, 0};
  if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
  char byte;
  ssize_t n = ::recv(fd_, &byte, 1, 0);
  // EOF shows up as a recv of 0, and a reset connection also counts. If a data byte arrives
  // instead, the result is false and that byte is consumed.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace morvik::standin::test
