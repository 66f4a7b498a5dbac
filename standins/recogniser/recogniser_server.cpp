#include "recogniser_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "default_answer.h"
#include "frame_io.h"
#include "reply_builder.h"
#include "request_check.h"

namespace morvik::standin {

// ---- Reply ----

Reply Reply::AccessError(int error_no, std::string desc) {
  Reply r(Kind::kAccessError);
  r.error_no_ = error_no;
  r.error_desc_ = std::move(desc);
  return r;
}

Reply Reply::InnerError(int error_no, std::string desc) {
  Reply r(Kind::kInnerError);
  r.error_no_ = error_no;
  r.error_desc_ = std::move(desc);
  return r;
}

Reply Reply::Raw(std::string bytes) {
  Reply r(Kind::kRaw);
  r.raw_ = std::move(bytes);
  return r;
}

// Modifiers return *this so calls chain on a factory's temporary; each one overwrites any earlier
// setting of the same field.
Reply &Reply::Status(int recog_status) {
  status_ = recog_status;
  return *this;
}

Reply &Reply::NoStatus() {
  status_.reset();
  return *this;
}

Reply &Reply::Edit(
    std::function<void(const RecordedRequest &, nimbrel::protocol::QalvoResponseMessage &)> edit) {
  edit_ = std::move(edit);
  return *this;
}

Reply &Reply::AccessDataLenDelta(int delta) {
  access_data_len_delta_ = delta;
  return *this;
}

Reply &Reply::Split(std::vector<Piece> pieces) {
  pieces_ = std::move(pieces);
  return *this;
}

// Replaces any earlier Split with one piece whose bytes value 0 means the whole frame, sent after
// the wait.
Reply &Reply::Delay(std::chrono::milliseconds delay) {
  pieces_ = {Piece{0, delay}};
  return *this;
}

Reply &Reply::TwoFrames() {
  two_frames_ = true;
  return *this;
}

Reply &Reply::CloseAfter() {
  close_after_ = true;
  return *this;
}

// ---- Server ----

namespace {

// Held through shared_ptr by each waiting PassBarrier call, so a waiter still sees the outcome
// after SetBarrier or a time-out replaces or drops the server's pointer. Once set, opened or
// failed is never cleared.
struct Barrier {
  int needed = 0;
  int arrived = 0;
  bool opened = false;
  bool failed = false;
};

// Its Serve thread works through a pointer to this list element, which stays valid when
// ReapFinished or Stop splice the node into another list.
struct Connection {
  int id = 0;
  int fd = -1;
  bool done = false;  // its thread has finished; fd and thread may be reaped
  std::thread thread;
};

}  // namespace

struct RecogniserServer::Impl {
  explicit Impl(ServerOptions o) : options(o) {}

  void AcceptLoop();
  void Serve(Connection *conn);
  // Handles one request frame body; false when the connection is to be closed.
  bool HandleRequest(Connection *conn, std::string body);
  Reply ChooseReply(std::function<Reply(const RecordedRequest &)> &h);
  enum class BarrierOutcome { kPass, kTimedOut, kStopped };
  // Holds the caller while a barrier fills.
  BarrierOutcome PassBarrier();
  TaskAudio AudioFor(const RecordedRequest &request, std::string &token);
  void RememberStream(const RecordedRequest &request, const TaskAudio &audio,
                      const std::string &old_token, const std::string &new_token);
  IoResult SendFrame(int fd, const Reply &reply, const std::string &frame);
  void ReapFinished();
  // With mu held. Appends a record, forgetting the oldest beyond options.max_records and the
  // audio of the one that leaves the latest options.audio_records.
  void AddRecord(RecordedRequest r);
  // With mu held. The record of request `sequence`, or null when it has been forgotten.
  RecordedRequest *FindRecord(int sequence);
  void Log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

  const ServerOptions options;
  int listen_fd = -1;
  // Stop writes one byte to the write end and nothing reads it, so the read end stays readable for
  // every later poll.
  int stop_pipe[2] = {-1, -1};
  uint16_t port = 0;
  std::thread acceptor;

  mutable std::mutex mu;
  std::condition_variable changed;  // any counter, the record or a barrier changed
  bool stopping = false;
  std::list<Connection> connections;  // guarded by mu; elements never move
  int next_connection_id = 1;
  std::deque<RecordedRequest> record;  // the latest requests' records, oldest first
  ServerStats stats;
  std::deque<Reply> queue;
  std::function<Reply(const RecordedRequest &)> handler;
  // Dropped once filled or timed out, so later requests pass freely; last_barrier still holds it
  // for WaitForBarrier.
  std::shared_ptr<Barrier> barrier;          // the barrier requests still pass through
  std::shared_ptr<Barrier> last_barrier;     // the one WaitForBarrier looks at
  // Each value is a copy of the task state as of the last built reply; AudioFor adds to a copy,
  // and RememberStream stores the result.
  std::map<std::string, TaskAudio> streams;  // by result_token of a running stream
  int next_token = 1;
};

void RecogniserServer::Impl::Log(const char *fmt, ...) {
  if (!options.log) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// With audio_records 64, each push moves one record out of the latest 64: the one at index
// size-65. Swapping its audio with a fresh string frees the buffer.
void RecogniserServer::Impl::AddRecord(RecordedRequest r) {
  record.push_back(std::move(r));
  while (record.size() > options.max_records) record.pop_front();
  if (record.size() > options.audio_records) {
    std::string().swap(record[record.size() - 1 - options.audio_records].audio);
  }
}

// Sequence numbers in the record are consecutive, because each is taken from stats.requests under
// the same lock as its AddRecord. For example, a front of 100 and a sequence of 103 give index 3.
RecordedRequest *RecogniserServer::Impl::FindRecord(int sequence) {
  if (record.empty() || sequence < record.front().sequence) return nullptr;
  const size_t at = static_cast<size_t>(sequence - record.front().sequence);
  return at < record.size() ? &record[at] : nullptr;
}

// Finished connections are spliced out under mu, then joined and closed outside it. A Serve thread
// sets done while it holds mu, so joining under the lock could wait on a thread that is still
// waiting for that lock.
void RecogniserServer::Impl::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = connections.begin(); it != connections.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections, it);
      it = next;
    }
  }
  for (Connection &c : finished) {
    c.thread.join();
    ::close(c.fd);
  }
}

void RecogniserServer::Impl::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal wins over a pending connection.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // Reaping runs on each accept attempt, so finished connections are cleaned up only when
    // another connection arrives, or by Stop.
    ReapFinished();
    if (fd < 0) {
      int err = errno;
      // Out of descriptors or memory: the pending connection stays ready, so wait a little
      // instead of spinning until finished connections free some.
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        Pause(stop_pipe[0], std::chrono::milliseconds(10));
      }
      continue;  // otherwise the peer gave up before we got to it
    }
    std::lock_guard<std::mutex> lock(mu);
    // A socket accepted after Stop has set the flag is closed instead of being served.
    if (stopping) {
      ::close(fd);
      return;
    }
    Connection &c = connections.emplace_back();
    c.id = next_connection_id++;
    c.fd = fd;
    ++stats.connections_accepted;
    Log("connection %d accepted", c.id);
    // The thread is assigned under mu, so ReapFinished and Stop, which take mu before touching the
    // list, never see a connection without its thread.
    c.thread = std::thread([this, conn = &c] { Serve(conn); });
    changed.notify_all();
  }
}

void RecogniserServer::Impl::Serve(Connection *conn) {
  for (;;) {
    char prefix[4];
    if (ReadExact(conn->fd, prefix, 4) != IoResult::kOk) break;
    // Big-endian length: prefix bytes 00 00 01 00 give 256.
    uint32_t length = (uint32_t{static_cast<uint8_t>(prefix[0])} << 24) |
                      (uint32_t{static_cast<uint8_t>(prefix[1])} << 16) |
                      (uint32_t{static_cast<uint8_t>(prefix[2])} << 8) |
                      uint32_t{static_cast<uint8_t>(prefix[3])};
    // The body of an oversized frame is never read, so no buffer of that size is allocated. The
    // refusal is recorded as a request with a problem, and the connection ends.
    if (length > options.max_frame_bytes) {
      RecordedRequest refused;
      refused.connection_id = conn->id;
      refused.problems.push_back("frame of " + std::to_string(length) + " bytes refused");
      std::lock_guard<std::mutex> lock(mu);
      refused.sequence = stats.requests++;
      AddRecord(std::move(refused));
      changed.notify_all();
      break;
    }
    std::string body(length, '\0');
    if (ReadExact(conn->fd, body.data(), length) != IoResult::kOk) break;
    if (!HandleRequest(conn, std::move(body))) break;
  }
  ::shutdown(conn->fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(mu);
  conn->done = true;
  ++stats.connections_closed;
  Log("connection %d closed", conn->id);
  changed.notify_all();
}

// Queued replies come first. Only with an empty queue is the handler copied out; HandleRequest
// then replaces the default returned here with the handler's result.
Reply RecogniserServer::Impl::ChooseReply(std::function<Reply(const RecordedRequest &)> &h) {
  // Called with mu held; a handler is handed out through `h` to run without the lock.
  if (!queue.empty()) {
    Reply r = std::move(queue.front());
    queue.pop_front();
    return r;
  }
  h = handler;
  return Reply::Default();
}

RecogniserServer::Impl::BarrierOutcome RecogniserServer::Impl::PassBarrier() {
  std::unique_lock<std::mutex> lock(mu);
  std::shared_ptr<Barrier> b = barrier;
  if (!b) return BarrierOutcome::kPass;
  // The arrival that makes arrived equal needed opens the barrier for all. With needed 3, the
  // first two wait here, and the third returns kPass at once and adds 3 to barrier_released.
  if (++b->arrived == b->needed) {
    b->opened = true;
    stats.barrier_released += b->needed;
    barrier.reset();
    changed.notify_all();
    return BarrierOutcome::kPass;
  }
  // The flags decide the outcome, not wait_for's return value. Another waiter may already have
  // marked a time-out.
  changed.wait_for(lock, options.barrier_timeout,
                   [&] { return b->opened || b->failed || stopping; });
  if (b->opened) return BarrierOutcome::kPass;
  if (stopping) return BarrierOutcome::kStopped;
  // Time is up: every request still held gets the time-out error, later ones pass freely.
  b->failed = true;
  // While this request waited, SetBarrier may have installed a newer barrier, which must not be
  // cleared.
  if (barrier == b) barrier.reset();
  changed.notify_all();
  return BarrierOutcome::kTimedOut;
}

// Returns a copy of the task state. The stored state changes only when RememberStream writes it
// back after the reply is built.
TaskAudio RecogniserServer::Impl::AudioFor(const RecordedRequest &request, std::string &token) {
  std::lock_guard<std::mutex> lock(mu);
  TaskAudio audio;
  auto known = request.result_token ? streams.find(*request.result_token) : streams.end();
  if (known != streams.end()) {
    audio = known->second;
    token = known->first;
  } else {
    audio.bytes_per_second = BytesPerSecond(request.task_config.value_or(""));
    audio.sentences = options.sentences;
    // A follow-up whose token the server never issued still gets its own token back.
    token = request.result_token ? *request.result_token : "token-" + std::to_string(next_token++);
  }
  // Only requests carrying audio count as chunks, so a closing call without data adds nothing to
  // chunks or bytes.
  if (!request.audio.empty()) {
    ++audio.chunks;
    audio.bytes += static_cast<long long>(request.audio.size());
  }
  // touched belongs to this request alone. Clearing it keeps sentences from an earlier answer out
  // of this one.
  audio.touched.clear();
  if (audio.sentences) audio.touched = audio.tracker.Feed(request.audio, audio.bytes_per_second);
  return audio;
}

void RecogniserServer::Impl::RememberStream(const RecordedRequest &request, const TaskAudio &audio,
                                            const std::string &old_token,
                                            const std::string &new_token) {
  std::lock_guard<std::mutex> lock(mu);
  // The entry is erased under the old token before being stored under the new one, so a stream
  // keeps a single entry even when BuildReply issues a different token.
  streams.erase(old_token);
  // Only a running real-time stream (positive chunk number) has follow-ups to come.
  if (request.chunk_no && *request.chunk_no > 0) streams[new_token] = audio;
}

IoResult RecogniserServer::Impl::SendFrame(int fd, const Reply &reply, const std::string &frame) {
  size_t sent = 0;
  for (const Reply::Piece &piece : ReplyAccess::pieces(reply)) {
    // A stop during a wait abandons the frame, which may be half sent.
    if (Pause(stop_pipe[0], piece.delay) != IoResult::kOk) return IoResult::kStopped;
    // Example: a 100-byte frame with pieces {30, 0 ms} and {0, 200 ms} sends 30 bytes, then after
    // 200 ms the other 70, leaving 0 for the final WriteAll. With no pieces, the whole frame goes
    // out at once.
    size_t n = piece.bytes == 0 ? frame.size() - sent : std::min(piece.bytes, frame.size() - sent);
    IoResult r = WriteAll(fd, frame.data() + sent, n);
    if (r != IoResult::kOk) return r;
    sent += n;
  }
  return WriteAll(fd, frame.data() + sent, frame.size() - sent);
}

bool RecogniserServer::Impl::HandleRequest(Connection *conn, std::string body) {
  RecordedRequest request;
  request.connection_id = conn->id;
  CheckRequest(body, request);
  std::function<Reply(const RecordedRequest &)> h;
  Reply reply = Reply::Default();
  {
    std::lock_guard<std::mutex> lock(mu);
    request.sequence = stats.requests++;
    // The record gets the fields now and the audio (not a copy of it) once the reply is built.
    std::string audio = std::move(request.audio);
    AddRecord(request);
    request.audio = std::move(audio);
    reply = ChooseReply(h);
    changed.notify_all();
  }
  Log("request %d on connection %d: identify=%s chunk_no=%d audio=%zu problems=%zu",
      request.sequence, conn->id, request.identify.c_str(), request.chunk_no.value_or(0),
      request.audio.size(), request.problems.size());
  // The handler runs without mu, so it can take its time or call Enqueue without deadlock.
  if (h) reply = h(request);
  // Checked after the handler, so a handler that returns Default for a malformed request still
  // yields kBadRequestError.
  if (!request.problems.empty() && reply.kind() == Reply::Kind::kDefault) {
    reply = Reply::AccessError(kBadRequestError, request.problems.front());
  }
  // The barrier comes after the reply is chosen; for a held request, a time-out replaces that
  // reply.
  switch (PassBarrier()) {
    case BarrierOutcome::kPass:
      break;
    case BarrierOutcome::kStopped:
      return false;
    case BarrierOutcome::kTimedOut:
      reply = Reply::AccessError(kBarrierTimeoutError, "barrier did not fill");
      break;
  }
  std::string token;
  TaskAudio audio = AudioFor(request, token);
  BuiltReply built = BuildReply(reply, request, audio, token);
  // Only a reply with an inner response updates the stream. After an access error, the stored task
  // state does not gain this chunk's audio.
  if (built.has_inner) RememberStream(request, audio, token, built.token);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (RecordedRequest *r = FindRecord(request.sequence)) {
      r->issued_token = built.token;
      // The audio goes back into the record only while the request is among the latest
      // audio_records. With 64, back sequence 170 and request 100, the distance of 70 drops it.
      if (static_cast<size_t>(record.back().sequence - request.sequence) < options.audio_records) {
        r->audio = std::move(request.audio);
      }
    }
  }
  if (!built.failure.empty()) {
    Log("request %d: no reply could be built (%s)", request.sequence, built.failure.c_str());
    return false;
  }
  switch (reply.kind()) {
    case Reply::Kind::kCloseWithoutReply:
      Log("request %d: closing without reply", request.sequence);
      return false;
    case Reply::Kind::kSilence:
      Log("request %d: no reply", request.sequence);
      // Silence keeps the connection reading, so the client's next frame is handled as the next
      // request.
      return true;
    default:
      break;
  }
  int frames = ReplyAccess::two_frames(reply) ? 2 : 1;
  for (int i = 0; i < frames; ++i) {
    if (SendFrame(conn->fd, reply, built.frame) != IoResult::kOk) return false;
    std::lock_guard<std::mutex> lock(mu);
    // Counted only after a frame is fully written, so WaitForReplies returns once all of that
    // frame's bytes have gone to send.
    ++stats.replies_sent;
    changed.notify_all();
  }
  Log("request %d answered (%zu bytes)", request.sequence, built.frame.size());
  return !ReplyAccess::close_after(reply);
}

// ---- public interface ----

RecogniserServer::RecogniserServer(ServerOptions options)
    : impl_(std::make_unique<Impl>(options)) {}

RecogniserServer::~RecogniserServer() {
  Stop();
}

bool RecogniserServer::Start(uint16_t port) {
  Impl &s = *impl_;
  // The stopping flag stays set after Stop, so a second Start fails here as well.
  if (s.listen_fd >= 0 || s.acceptor.joinable() || s.stopping) {
    error_ = "already started";
    return false;
  }
  // Closes whatever was opened so far and resets it to -1. Since acceptor never started, a later
  // Stop returns at once.
  auto fail = [this, &s](const char *what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    for (int *fd : {&s.listen_fd, &s.stop_pipe[0], &s.stop_pipe[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return false;
  };
  if (::pipe2(s.stop_pipe, O_CLOEXEC) != 0) return fail("pipe");
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) return fail("socket");
  int on = 1;
  // Lets a fixed port be bound again while connections from an earlier run linger in TIME_WAIT.
  if (::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return fail("setsockopt");
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    return fail("bind");
  }
  if (::listen(s.listen_fd, SOMAXCONN) != 0) return fail("listen");
  socklen_t len = sizeof addr;
  // Reports the port the kernel chose when 0 was asked for.
  if (::getsockname(s.listen_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    return fail("getsockname");
  }
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.port = ntohs(addr.sin_port);
  }
  s.acceptor = std::thread([&s] { s.AcceptLoop(); });
  return true;
}

void RecogniserServer::Stop() {
  Impl &s = *impl_;
  // Returns at once before a successful Start and on a second call, because join leaves acceptor
  // unjoinable.
  if (!s.acceptor.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Setting the flag and notifying wakes requests held at a barrier, which then end their
    // connection with kStopped.
    s.stopping = true;
    s.changed.notify_all();
  }
  // The pipe stays readable from now on: the accept loop and every pause see it.
  char byte = 1;
  while (::write(s.stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Once the acceptor is joined, no connection can be added, so the list that is shut down and
  // spliced below is complete.
  s.acceptor.join();
  {
    // A connection blocked reading or writing its socket gets an end of stream or an error.
    std::lock_guard<std::mutex> lock(s.mu);
    for (Connection &c : s.connections) ::shutdown(c.fd, SHUT_RDWR);
  }
  std::list<Connection> all;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Spliced under the lock and joined outside it, because each Serve thread takes mu on its way
    // out.
    all.splice(all.end(), s.connections);
  }
  for (Connection &c : all) {
    c.thread.join();
    ::close(c.fd);
  }
  for (int *fd : {&s.listen_fd, &s.stop_pipe[0], &s.stop_pipe[1]}) {
    ::close(*fd);
    *fd = -1;
  }
}

uint16_t RecogniserServer::port() const {
  // Locked because Start writes port under mu while other threads may read it.
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->port;
}

void RecogniserServer::Enqueue(Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.push_back(std::move(reply));
}

void RecogniserServer::SetHandler(std::function<Reply(const RecordedRequest &)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(handler);
}

// A new barrier replaces any unfilled one. Requests already waiting keep their own pointer and
// eventually time out without clearing the new barrier. n <= 1 clears barrier but keeps
// last_barrier.
void RecogniserServer::SetBarrier(int n) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (n <= 1) {
    impl_->barrier.reset();
    return;
  }
  impl_->barrier = std::make_shared<Barrier>();
  impl_->barrier->needed = n;
  impl_->last_barrier = impl_->barrier;
}

// last_barrier is kept, so WaitForBarrier still reports the last barrier set. Requests held by a
// cleared barrier wait out their time-out.
void RecogniserServer::ClearScript() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.clear();
  impl_->handler = nullptr;
  impl_->barrier.reset();
}

std::vector<RecordedRequest> RecogniserServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->record.begin(), impl_->record.end()};
}

ServerStats RecogniserServer::Stats() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->stats;
}

bool RecogniserServer::WaitUntil(const std::function<bool(const ServerStats &)> &pred,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mu);
  // The predicate runs under mu at each notify of changed, which also fires for record and barrier
  // changes, so it may be evaluated many times.
  return impl_->changed.wait_for(lock, timeout, [&] { return pred(impl_->stats); });
}

bool RecogniserServer::WaitForRequests(int n, std::chrono::milliseconds timeout) {
  return WaitUntil([n](const ServerStats &s) { return s.requests >= n; }, timeout);
}

bool RecogniserServer::WaitForReplies(int n, std::chrono::milliseconds timeout) {
  return WaitUntil([n](const ServerStats &s) { return s.replies_sent >= n; }, timeout);
}

bool RecogniserServer::WaitForClosedConnections(int n, std::chrono::milliseconds timeout) {
  return WaitUntil([n](const ServerStats &s) { return s.connections_closed >= n; }, timeout);
}

// Stop does not end this wait early. A barrier whose waiters were stopped is neither opened nor
// failed, so the call waits out its timeout and returns false.
bool RecogniserServer::WaitForBarrier(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mu);
  std::shared_ptr<Barrier> b = impl_->last_barrier;
  if (!b) return false;
  impl_->changed.wait_for(lock, timeout, [&] { return b->opened || b->failed; });
  return b->opened;
}

}  // namespace morvik::standin
