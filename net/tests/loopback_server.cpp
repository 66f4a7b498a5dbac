/*
 * Runs the scripted frame server: the constructor starts a thread in Serve, which waits on the
 * listener and a wake pipe, accepts one connection at a time and hands it to ServeConnection.
 * ServeConnection rebuilds length-prefixed frames from the byte stream, records each body and
 * counter under mu_, takes the next scripted Action (echo when none is queued) and lets Perform
 * answer; Perform returning false ends that connection. Each counter change is followed by
 * cv_.notify_all so WaitFor wakes. The destructor sets stopping_, then writes to the pipe so every
 * poll returns, and joins.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace nettest {
namespace {

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE, EINTR retries, and an error or zero-byte send gives false.
bool WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

std::string Frame(const std::string &body) {
  // For body "abc" the frame is 00 00 00 03 'a' 'b' 'c'.
  const uint32_t n = htonl(static_cast<uint32_t>(body.size()));
  return std::string(reinterpret_cast<const char *>(&n), 4) + body;
}

LoopbackServer::LoopbackServer(int port) : listener_(16, port) {
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  // The wake byte is never read, so the pipe stays readable and both the poll inside a connection
  // and the accept poll return at once.
  if (write(wake_[1], "x", 1) != 1) {
  }
  // Joined before the listener and pipe close so the thread never polls a closed descriptor.
  thread_.join();
  listener_.Close();
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackServer::Script(std::vector<Action> actions) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto &a : actions) script_.push_back(std::move(a));
}

void LoopbackServer::DropConnection() {
  std::lock_guard<std::mutex> l(mu_);
  // Done under mu_, and Serve clears current_fd_ under mu_ before it closes the descriptor, so
  // this never touches a closed one.
  if (current_fd_ >= 0) shutdown(current_fd_, SHUT_RDWR);
}

int LoopbackServer::connections() {
  std::lock_guard<std::mutex> l(mu_);
  return connections_;
}

int LoopbackServer::requests() {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

std::vector<std::string> LoopbackServer::bodies() {
  std::lock_guard<std::mutex> l(mu_);
  return bodies_;
}

bool LoopbackServer::WaitFor(const std::function<bool()> &pred, int ms) {
  std::unique_lock<std::mutex> l(mu_);
  // pred runs with mu_ held: it may read the counters directly but must not call connections() or
  // the like, which lock mu_ again.
  return cv_.wait_for(l, std::chrono::milliseconds(ms), pred);
}

void LoopbackServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listener_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // revents start at 0, so an interrupted poll falls through to the continue below.
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Counted before serving so WaitForConnections returns on accept and DropConnection can
      // reach the connection.
      ++connections_;
      current_fd_ = fd;
    }
    cv_.notify_all();
    ServeConnection(fd);
    {
      std::lock_guard<std::mutex> l(mu_);
      current_fd_ = -1;
    }
    close(fd);
    cv_.notify_all();
    std::lock_guard<std::mutex> l(mu_);
    // Checked only between connections; during one, the readable wake pipe ends the wait.
    if (stopping_) return;
  }
}

void LoopbackServer::ServeConnection(int fd) {
  // Bytes carry over between reads: one frame may span several reads, and one read may hold
  // several frames.
  std::string in;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    char buf[65536];
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    // An orderly end of stream is counted; a recv error ends the connection uncounted.
    if (r == 0) {
      {
        std::lock_guard<std::mutex> l(mu_);
        ++peer_closes_;
      }
      cv_.notify_all();
      return;
    }
    if (r < 0) return;
    in.append(buf, static_cast<size_t>(r));
    while (in.size() >= 4) {
      uint32_t n;
      memcpy(&n, in.data(), 4);
      n = ntohl(n);
      // With in = 00 00 00 05 "hello", n is 5 and the 9-byte frame is taken; with only 6 bytes it
      // waits for more. size_t{n} keeps 4 + n from wrapping.
      if (in.size() < 4 + size_t{n}) break;
      const std::string frame = in.substr(0, 4 + n);
      in.erase(0, 4 + n);
      Action a;
      {
        std::lock_guard<std::mutex> l(mu_);
        ++requests_;
        bodies_.push_back(frame.substr(4));
        // The action is picked under the lock but performed after it, so slow writes and pacing
        // never block WaitFor.
        if (!script_.empty()) {
          a = script_.front();
          script_.pop_front();
        }
      }
      cv_.notify_all();
      if (!Perform(fd, frame, a)) return;
    }
  }
}

bool LoopbackServer::Perform(int fd, const std::string &frame, const Action &a) {
  switch (a.kind) {
    case Action::kEcho:
      return WriteAll(fd, frame.data(), frame.size());
    case Action::kReply: {
      const std::string f = Frame(a.body);
      return WriteAll(fd, f.data(), f.size());
    }
    case Action::kSplitReply: {
      const std::string f = Frame(a.body);
      // A 304-byte frame with piece 64 goes out as 64, 64, 64, 64 and 48 bytes.
      for (size_t at = 0; at < f.size(); at += a.piece) {
        if (!WriteAll(fd, f.data() + at, std::min(a.piece, f.size() - at))) return false;
        // Pacing of the reply, as a slow network would deliver it.
        if (a.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
      }
      return true;
    }
    case Action::kZeroLength:
      return WriteAll(fd, "\0\0\0\0", 4);
    case Action::kOversized: {
      // Announces 67,108,865 bytes but sends only body, so the frame never completes.
      const uint32_t n = htonl(64u * 1024 * 1024 + 1);
      std::string f(reinterpret_cast<const char *>(&n), 4);
      f += a.body;
      return WriteAll(fd, f.data(), f.size());
    }
    case Action::kClose:
      return false;
    // The connection stays open, and later frames are still read and answered.
    case Action::kSilence:
      return true;
    case Action::kTwoFrames: {
      const std::string f = Frame(a.body) + Frame(a.body);
      return WriteAll(fd, f.data(), f.size());
    }
  }
  // Reached only by a kind outside the enum; the connection is then ended.
  return false;
}

}  // namespace nettest
