#include "standins/cloud/cloud_server_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs/whole_file.h"

// Passed to posix_spawn so that the children inherit this process's environment.
extern char **environ;

namespace morvik::standin {

namespace {

const char kPython[] = "/usr/bin/python3";
// The folder holding cloud_server.py and make_test_certs.sh, taken from the CLOUD_STANDIN_DIR
// macro.
const std::string kHere = CLOUD_STANDIN_DIR;

std::string MakeTempFolder(const char *stem) {
  // mkdtemp replaces the trailing XXXXXX in place. An empty result means it failed, and errno is
  // left set for the callers' messages.
  std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Runs argv and waits; answers the exit status, or -1.
int Run(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // The wait is retried when a signal interrupts it. A child ended by a signal counts as -1, the
  // same as a spawn failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TestCertificates::TestCertificates() {
  folder_ = MakeTempFolder("cloud-certs-");
  if (folder_.empty()) {
    error_ = std::string("mkdtemp: ") + strerror(errno);
    return;
  }
  // A nonzero exit, or -1 from a failed spawn, only records the error that ok() reports. The
  // folder stays for the destructor to remove.
  if (Run({"/bin/sh", kHere + "/make_test_certs.sh", folder_}) != 0) {
    error_ = "make_test_certs.sh failed (is openssl installed?)";
  }
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

CloudServerProcess::CloudServerProcess(CloudServerOptions options) : options_(std::move(options)) {}

CloudServerProcess::~CloudServerProcess() {
  Stop();
}

bool CloudServerProcess::Start() {
  folder_ = MakeTempFolder("cloud-server-");
  if (folder_.empty()) {
    error_ = std::string("mkdtemp: ") + strerror(errno);
    return false;
  }
  // Port 0 lets the server pick a free port, which it reports on stdout. The record and control
  // files sit in the per-run folder.
  std::vector<std::string> args = {
      kPython,    kHere + "/cloud_server.py", "--port",    "0",
      "--record", folder_ + "/record.jsonl",  "--control", folder_ + "/control"};
  if (!options_.cert.empty()) {
    args.insert(args.end(), {"--cert", options_.cert, "--key", options_.key});
  }
  for (const auto &[id, secret] : options_.credentials) {
    args.insert(args.end(), {"--credential", id + ":" + secret});
  }
  if (!options_.app_key.empty()) args.insert(args.end(), {"--app-key", options_.app_key});
  for (const std::string &token : options_.behave) args.insert(args.end(), {"--behave", token});
  // extra_args come last, after every option built here.
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());

  int out[2];
  if (pipe(out) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes stdout and both original descriptors are closed, so
  // only stdout holds the pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end at once. Then, once the child exits or closes stdout, read
  // returns 0 and the loop below stops instead of waiting out the poll timeout.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    error_ = std::string("cannot start the stand-in server: ") + strerror(rc);
    return false;
  }
  pid_ = pid;
  // The first line is "listening on 127.0.0.1:<port>".
  std::string line;
  char c = 0;
  // Reads one byte at a time so that nothing past the first line feed is consumed. Each byte may
  // wait up to 30 s, and a timeout, error or end of file stops the loop with whatever has arrived.
  while (line.find('\n') == std::string::npos) {
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0 || read(out[0], &c, 1) != 1) break;
    line += c;
  }
  close(out[0]);
  unsigned port = 0;
  // If the line does not parse or names port 0, the child is stopped and the folder removed, so a
  // failed Start leaves nothing running.
  if (sscanf(line.c_str(), "listening on 127.0.0.1:%u", &port) != 1 || port == 0) {
    error_ = "the stand-in server did not report its port: \"" + line + "\"";
    Stop();
    return false;
  }
  port_ = static_cast<int>(port);
  return true;
}

void CloudServerProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls every 10 ms, up to 1000 times (10 s). A waitpid error other than EINTR, such as no
    // such child, also ends the wait.
    for (int i = 0; i < 1000 && !ended; ++i) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      ended = r == pid_ || (r < 0 && errno != EINTR);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // pid_ is reset so that a second Stop, such as the destructor's after an explicit one, does
    // nothing to the process.
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

std::string CloudServerProcess::RealtimeUrl(const std::string &host) const {
  return "wss://" + host + ":" + std::to_string(port_) + "/realtime";
}

bool CloudServerProcess::SetControl(const std::vector<std::string> &tokens) {
  std::string path = folder_ + "/control";
  // Without a control file the server goes back to its --behave tokens.
  if (tokens.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return true;
  }
  // Replaced whole: the server reads the control file at any moment.
  std::string text;
  for (const std::string &t : tokens) text += t + '\n';
  // One token per line, so tokens a and b are written as a, line feed, b, line feed.
  return platform::WriteFileAtomically(path, std::string_view(text));
}

std::vector<JsonValue> CloudServerProcess::Record() const {
  std::vector<JsonValue> entries;
  std::ifstream in(folder_ + "/record.jsonl");
  std::string line;
  // getline sets eof only when it reached the end without a line feed. So a last line the server
  // is still writing is dropped and picked up complete on a later call.
  while (std::getline(in, line)) {
    // A line is complete once its line feed is there; a partial last line is skipped.
    if (in.eof()) break;
    if (std::optional<JsonValue> v = JsonValue::Parse(line)) entries.push_back(std::move(*v));
  }
  return entries;
}

std::optional<JsonValue> CloudServerProcess::WaitForRecord(
    const std::function<bool(const JsonValue &)> &match, std::chrono::milliseconds limit) const {
  auto give_up = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The whole file is reread on each pass, so the first matching entry in file order wins, not
    // the newest.
    for (JsonValue &entry : Record()) {
      if (match(entry)) return std::move(entry);
    }
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::function<bool(const JsonValue &)> IsEvent(std::string event, int64_t session) {
  return [event = std::move(event), session](const JsonValue &entry) {
    const std::string *e = entry.FindString("event");
    if (!e || *e != event) return false;
    // A negative session matches any session.
    return session < 0 || entry.FindInteger("session") == session;
  };
}

}  // namespace morvik::standin
