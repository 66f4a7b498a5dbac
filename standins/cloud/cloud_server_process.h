// Runs the stand-in cloud server (cloud_server.py) for a test: throw-away certificates, a
// free port, behaviour control and the record of what the server received.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standins/realtime_sdk/json_value.h"

namespace morvik::standin {

using realtime_sdk::JsonValue;

// Certificates made by make_test_certs.sh in a fresh temporary folder, removed again by the
// destructor: a test authority, a server certificate from it for 127.0.0.1, ::1 and
// localhost, one from it for another name only, and an unrelated authority.
class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates &) = delete;
  TestCertificates &operator=(const TestCertificates &) = delete;

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  const std::string &folder() const { return folder_; }
  std::string ca() const { return folder_ + "/ca.pem"; }
  std::string other_ca() const { return folder_ + "/other-ca.pem"; }
  std::string server_cert() const { return folder_ + "/server.pem"; }
  std::string server_key() const { return folder_ + "/server.key"; }
  std::string wrong_host_cert() const { return folder_ + "/wronghost.pem"; }
  std::string wrong_host_key() const { return folder_ + "/wronghost.key"; }

 private:
  std::string folder_;
  std::string error_;
};

struct CloudServerOptions {
  std::string cert;  // PEM files; empty: the server refuses TLS
  std::string key;
  std::vector<std::pair<std::string, std::string>> credentials;  // key id, secret
  std::string app_key;                                           // empty: any app key
  std::vector<std::string> behave;                               // behaviour tokens
  std::vector<std::string> extra_args;
};

class CloudServerProcess {
 public:
  explicit CloudServerProcess(CloudServerOptions options);
  ~CloudServerProcess();  // Stop()
  CloudServerProcess(const CloudServerProcess &) = delete;
  CloudServerProcess &operator=(const CloudServerProcess &) = delete;

  // Starts the server in a fresh temporary folder and waits for its port.
  bool Start();
  // SIGTERM, then SIGKILL if it has not ended within 10 s; removes the folder.
  void Stop();

  const std::string &error() const { return error_; }
  int port() const { return port_; }
  std::string RealtimeUrl(const std::string &host = "127.0.0.1") const;

  // Behaviour tokens for the following streams and requests, in place of the --behave
  // ones (written to the control file atomically). An empty list restores those.
  bool SetControl(const std::vector<std::string> &tokens);

  // Every record entry so far, in order.
  std::vector<JsonValue> Record() const;
  // The first entry that matches, waiting up to `limit` for the server to write it.
  std::optional<JsonValue> WaitForRecord(const std::function<bool(const JsonValue &)> &match,
                                         std::chrono::milliseconds limit) const;

 private:
  CloudServerOptions options_;
  std::string folder_;
  std::string error_;
  int pid_ = -1;
  int port_ = 0;
};

// Matches entries whose "event" is `event` (and, when given, whose "session" is `session`).
std::function<bool(const JsonValue &)> IsEvent(std::string event, int64_t session = -1);

}  // namespace morvik::standin
