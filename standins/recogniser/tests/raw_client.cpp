#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace morvik::standin::test {

namespace np = nimbrel::protocol;
namespace cap = nimbrel::protocol::capbility;

namespace {
constexpr int kReadTimeoutMs = 10000;
}

std::string RequestBody(const RequestSpec &spec) {
  np::QalvoRequestMessage inner;
  inner.set_identify(spec.identify);
  inner.set_cap_name(spec.capkey);
  inner.set_data(spec.audio);
  inner.set_data_len(static_cast<int>(spec.audio.size()));
  if (spec.task_config) inner.set_task_config(*spec.task_config);
  if (spec.result_token) inner.set_result_token(*spec.result_token);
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
  std::string inner_bytes = inner.SerializeAsString();

  np::MessageHeader header;
  header.set_message_type(np::MessageHeader::QalvoRecogRequest);
  header.set_name("CapbilityAccessMessage");
  cap::CapbilityAccessMessage *access = header.MutableExtension(cap::capbility_access_message);
  access->set_data(inner_bytes);
  access->set_data_len(static_cast<int>(inner_bytes.size()));
  access->set_capkey(spec.capkey);
  access->set_property("chinese_8k_common,need_nlu=no");
  access->set_sdk_version("3.5");
  access->set_identify(spec.identify);
  access->set_chunk_no(spec.chunk_no);
  access->set_udid_type(0);
  access->set_udid("0:0242ac110002");
  return header.SerializeAsString();
}

std::string Framed(const std::string &body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string out;
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xFF);
  return out + body;
}

ParsedReply ParseReply(const std::string &body) {
  ParsedReply r;
  r.envelope_ok = r.envelope.ParseFromString(body);
  if (!r.envelope_ok) return r;
  r.has_access = r.envelope.HasExtension(cap::capbility_access_response_message);
  r.access = r.envelope.GetExtension(cap::capbility_access_response_message);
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
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

bool RawClient::SendBytes(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RawClient::ReadExact(char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p = {fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kReadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd_, buffer + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> RawClient::ReadFrame() {
  unsigned char prefix[4];
  if (!ReadExact(reinterpret_cast<char *>(prefix), 4)) return std::nullopt;
  uint32_t n = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
               (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
  std::string body(n, '\0');
  if (!ReadExact(body.data(), n)) return std::nullopt;
  return body;
}

ParsedReply RawClient::Exchange(const RequestSpec &spec) {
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
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace morvik::standin::test
