// Test helpers for the hot-word requests: the vocabulary requests the stand-in cloud server
// recorded, a server that takes connections and never answers, and what a call prints.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standins/cloud/cloud_server_process.h"

namespace hotword_test {

using morvik::standin::CloudServerProcess;
using morvik::standin::JsonValue;

// What `call` prints on standard output. Checks go after it: a failure inside would be
// captured too.
template <typename Call>
std::string Printed(Call &&call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

inline std::string Base64Decode(const std::string &text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                reinterpret_cast<const unsigned char *>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return "(not base64)";
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  bytes.resize(static_cast<size_t>(n) - padding);
  return bytes;
}

// One HTTP request as the stand-in server recorded it.
struct Request {
  std::string scheme;  // "http" or "https"
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::optional<std::vector<std::string>> words;  // a stored POST's words, JSON-decoded
  std::string signature;                          // "ok" or why not (HTTPS only)
  std::string verdict;

  // The value of the one header of that name (exact case); nullopt when absent.
  std::optional<std::string> Header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

inline std::string StringOf(const JsonValue &entry, const char *key) {
  const std::string *value = entry.FindString(key);
  return value != nullptr ? *value : std::string();
}

// Every HTTP request the server recorded, oldest first.
inline std::vector<Request> Requests(const CloudServerProcess &server) {
  std::vector<Request> requests;
  for (const JsonValue &entry : server.Record()) {
    if (StringOf(entry, "event") != "http") continue;
    Request request;
    request.scheme = StringOf(entry, "scheme");
    request.method = StringOf(entry, "method");
    request.path = StringOf(entry, "path");
    if (const JsonValue *headers = entry.Find("headers")) {
      for (const JsonValue &header : headers->array()) {
        if (header.array().size() == 2)
          request.headers.emplace_back(header.array()[0].string(), header.array()[1].string());
      }
    }
    request.body = Base64Decode(StringOf(entry, "body_base64"));
    if (const JsonValue *words = entry.Find("words")) {
      request.words.emplace();
      for (const JsonValue &word : words->array()) request.words->push_back(word.string());
    }
    request.signature = StringOf(entry, "signature");
    request.verdict = StringOf(entry, "verdict");
    requests.push_back(std::move(request));
  }
  return requests;
}

// A server on 127.0.0.1 that accepts every connection, reads nothing and never answers:
// a vocabulary service too slow for any time-out.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // the listener was shut down
        connections_.push_back(connection);
        ++accepted_;
      }
    });
  }
  ~SilentServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (const int connection : connections_) ::close(connection);
    ::close(listener_);
  }
  SilentServer(const SilentServer &) = delete;
  SilentServer &operator=(const SilentServer &) = delete;

  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> connections_;  // the accepting thread's until it is joined
  std::atomic<int> accepted_{0};
};

}  // namespace hotword_test
