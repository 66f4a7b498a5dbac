// Test helpers for the hot-word requests: the loopback vocabulary server vocab_peer.py
// (started for one test, stopped when it ends, failed or not), the requests it recorded,
// a throw-away certificate authority made with the openssl program, and commands run
// through the shell.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

extern char **environ;

namespace vocab_test {

// What `call` prints on standard output. Checks go after it: a failure inside would be
// captured too.
template <typename Call>
std::string Printed(Call &&call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

// Runs a shell command and answers its standard output; throws when it fails.
inline std::string Shell(const std::string &command) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  if (status != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

inline std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One request as the peer saw it.
struct PeerRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::optional<std::vector<std::string>> words;  // the body's "words", JSON-decoded
  std::string json_error;
  std::string signature;  // "ok", a reason, or empty when not checked

  // The value of the one header of that name (exact case); nullopt when absent.
  std::optional<std::string> Header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

inline std::vector<PeerRequest> ReadRecord(const std::string &path) {
  std::vector<PeerRequest> requests;
  std::ifstream in(path);
  std::string line;
  PeerRequest current;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "method") {
      current.method = value;
    } else if (key == "path") {
      current.path = value;
    } else if (key == "header") {
      const size_t colon = value.find(": ");
      current.headers.emplace_back(value.substr(0, colon), value.substr(colon + 2));
    } else if (key == "body") {
      current.body = FromHex(value);
    } else if (key == "word") {
      if (!current.words) current.words.emplace();
      current.words->push_back(FromHex(value));
    } else if (key == "json-error") {
      current.json_error = value;
    } else if (key == "signature") {
      current.signature = value;
    } else if (key == "end") {
      if (current.method == "POST" && !current.words && current.json_error.empty())
        current.words.emplace();  // an empty list
      requests.push_back(std::move(current));
      current = PeerRequest();
    }
  }
  return requests;
}

struct PeerOptions {
  std::string cert;  // with key: serve HTTPS
  std::string key;
  std::string key_id;  // with secret: check the signatures
  std::string secret;
  double delay = 0;
};

class VocabPeer {
 public:
  VocabPeer(const std::string &folder, const PeerOptions &options)
      : record_(folder + "/requests.txt") {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     MORVIK_SOURCE_DIR "/service/CommonSrc/tests/vocab_peer.py",
                                     "--record", record_};
    if (!options.cert.empty()) args.insert(args.end(), {"--tls", options.cert, options.key});
    if (!options.secret.empty())
      args.insert(args.end(), {"--key-id", options.key_id, "--secret", options.secret});
    if (options.delay > 0) args.insert(args.end(), {"--delay", std::to_string(options.delay)});
    Start(args);
  }
  ~VocabPeer() { Stop(); }
  VocabPeer(const VocabPeer &) = delete;
  VocabPeer &operator=(const VocabPeer &) = delete;

  int port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<PeerRequest> Requests() const { return ReadRecord(record_); }

  // Ends the server; its port refuses connections from then on.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  void Start(const std::vector<std::string> &args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      throw std::runtime_error("cannot start the vocabulary peer");
    }
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
      pollfd p = {out[0], POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0 || ::read(out[0], &c, 1) != 1) break;
      line += c;
    }
    ::close(out[0]);
    if (std::sscanf(line.c_str(), "listening on 127.0.0.1:%d", &port_) != 1 || port_ <= 0) {
      Stop();
      throw std::runtime_error("the vocabulary peer did not report its port: " + line);
    }
  }

  std::string record_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A certificate authority of its own and two server certificates signed by it: one for
// 127.0.0.1 and localhost, one for another host name only.
struct TestCertificates {
  std::string ca;
  std::string server_cert, server_key;
  std::string wrong_host_cert, wrong_host_key;

  explicit TestCertificates(const std::string &folder) {
    const std::string key_options = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ca = folder + "/ca.pem";
    Shell("openssl req -x509" + key_options + " -keyout " + folder + "/ca.key -out " + ca +
          " -days 2 -subj /CN=hotword-test-ca 2>/dev/null");
    const auto issue = [&](const std::string &name, const std::string &alt_names) {
      const std::string base = folder + "/" + name;
      std::ofstream(base + ".ext") << "subjectAltName=" << alt_names << "\n";
      Shell("openssl req" + key_options + " -keyout " + base + ".key -out " + base +
            ".csr -subj /CN=" + name + " 2>/dev/null");
      Shell("openssl x509 -req -in " + base + ".csr -CA " + ca + " -CAkey " + folder +
            "/ca.key -CAcreateserial -days 2 -extfile " + base + ".ext -out " + base +
            ".pem 2>/dev/null");
      return std::make_pair(base + ".pem", base + ".key");
    };
    std::tie(server_cert, server_key) = issue("server", "IP:127.0.0.1,DNS:localhost");
    std::tie(wrong_host_cert, wrong_host_key) = issue("elsewhere", "DNS:elsewhere.invalid");
  }
};

}  // namespace vocab_test
