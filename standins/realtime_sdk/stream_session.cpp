/*
 * Runs one WebSocket-over-TLS stream on a thread of its own, which runs the io_context. Callers'
 * threads reach that thread only through posted functions and the mutex-guarded phase. Start posts
 * BeginConnect, starts the thread and waits until the phase leaves kConnecting; the chain resolve,
 * connect, TLS handshake, WebSocket handshake, start message and start answer ends in kRunning or
 * kStartFailed. Send counts audio in queued_audio and posts frames that OnWritten sends one at a
 * time and uncounts. Finish posts the stop message, waits for kCompleted, then posts BeginClose
 * and joins. Faults go through StartFailed or Break, which set closing so the errors that follow
 * are ignored.
 */
#include "standins/realtime_sdk/stream_session.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "standins/realtime_sdk/server_message.h"
#include "standins/realtime_sdk/tls_setup.h"

namespace morvik::realtime_sdk {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using WsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

// kIdle before Start, kConnecting until the start answer, kRunning while audio flows, kStopping
// once Finish sent stop, and kCompleted when the service confirms it. kBroken and kStartFailed are
// final and carry the failure text.
enum class Phase { kIdle, kConnecting, kRunning, kStopping, kCompleted, kBroken, kStartFailed };

// Turns a read error into text for the caller. A close frame yields its code and any reason, for
// example "the service closed the stream (code 1000, bye)".
std::string Describe(const beast::error_code &ec, const WsStream &ws) {
  if (ec == websocket::error::closed) {
    std::string text =
        "the service closed the stream (code " + std::to_string(static_cast<int>(ws.reason().code));
    if (!ws.reason().reason.empty()) text += ", " + std::string(ws.reason().reason.c_str());
    return text + ")";
  }
  if (ec == beast::error::timeout) return "the service stopped answering";
  if (ec == websocket::error::message_too_big) return "the service sent a message over 64 KiB";
  return "connection lost: " + ec.message();
}

}  // namespace

// Everything below the "session thread" line is used on the session's thread only; the
// caller's threads meet it through the mutex-guarded block and through posted functions.
struct StreamSession::Io {
  Io(Endpoint ep, std::string start, ResultSink result_sink)
      : endpoint(std::move(ep)), start_message(std::move(start)), sink(std::move(result_sink)) {}

  const Endpoint endpoint;
  const std::string start_message;
  const ResultSink sink;

  // Guards phase, failure, failure_reported and queued_audio. changed is notified on each change
  // so that the waits in Start, Send and Finish re-check their conditions.
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::kIdle;
  std::string failure;
  // Lets Send throw the failure once; later calls after a break return -1.
  bool failure_reported = false;
  // Bytes accepted by Send whose write has not completed yet; Send waits on this count to limit
  // the queue.
  size_t queued_audio = 0;

  std::thread thread;

  // ---- session thread
  struct Outgoing {
    std::string data;
    bool text;
  };
  // A concurrency hint of 1, matching the single thread that runs it.
  net::io_context ioc{1};
  // Keeps run() from returning while no operation is pending, for example between sends; Release
  // resets it.
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
  ssl::context tls{ssl::context::tls_client};
  tcp::resolver resolver{ioc};
  net::steady_timer deadline{ioc};
  // Built in Start only after ConfigureTlsClient succeeded on tls, because the stream is made from
  // that context.
  std::optional<WsStream> ws;
  beast::flat_buffer buffer;
  // The front element stays queued until OnWritten, so its data remains valid for the whole
  // async_write.
  std::deque<Outgoing> queue;
  // Only one async_write may be in flight on a Beast stream; this flag serialises the writes.
  bool writing = false;
  bool closing = false;  // every later error is expected
  // Set once the start phase ends either way, so the deadline handler and any later StartFailed do
  // nothing.
  bool start_done = false;
  // Names the start step under way, for the timeout message.
  const char *step = "";

  std::thread::id session_thread;  // set by the thread itself before its first handler

  bool OnSessionThread() const { return std::this_thread::get_id() == session_thread; }

  void SetPhase(Phase p, std::string why = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    phase = p;
    // An empty reason keeps any failure text already stored.
    if (!why.empty()) failure = std::move(why);
    changed.notify_all();
  }

  void CloseSocket() {
    // Closing the TCP socket makes every pending operation on it complete with an error; cancel
    // does the same for a resolve still under way.
    beast::get_lowest_layer(*ws).close();
    resolver.cancel();
  }

  // ---- start
  void BeginConnect(std::chrono::milliseconds limit) {
    // One deadline covers the whole start. The seconds are whole: a limit of 5000 ms times out as
    // "no answer within 5 s (TLS handshake)", and 1500 ms reads as "1 s".
    deadline.expires_after(limit);
    deadline.async_wait([this, limit](beast::error_code ec) {
      // A cancelled wait reports an error and ends here; start_done covers a handler that was
      // already queued when the start finished.
      if (ec || start_done) return;
      StartFailed("no answer within " + std::to_string(limit.count() / 1000) + " s (" + step + ")");
    });
    step = "resolving the host";
    resolver.async_resolve(
        endpoint.host, endpoint.port,
        [this](beast::error_code ec, tcp::resolver::results_type results) {
          if (ec) return StartFailed("cannot resolve the host: " + ec.message());
          step = "connecting";
          beast::get_lowest_layer(*ws).async_connect(
              results, [this](beast::error_code ec2, const tcp::endpoint &) { OnConnected(ec2); });
        });
  }

  void OnConnected(beast::error_code ec) {
    if (ec) return StartFailed("cannot connect: " + ec.message());
    std::string error;
    if (!ConfigureTlsPeer(ws->next_layer().native_handle(), endpoint.host, &error)) {
      return StartFailed(error);
    }
    step = "TLS handshake";
    ws->next_layer().async_handshake(ssl::stream_base::client, [this](beast::error_code ec2) {
      if (ec2) {
        // Asks whether certificate verification caused the failure, so that a refused certificate
        // is reported apart from other handshake errors.
        std::string refused = TlsVerifyFailure(ws->next_layer().native_handle());
        return StartFailed(refused.empty() ? "TLS handshake failed: " + ec2.message()
                                           : "server certificate not accepted: " + refused);
      }
      OnTlsReady();
    });
  }

  void OnTlsReady() {
    // Beast's timeout option sets the handshake limit (kCloseLimit, which also bounds the closing
    // handshake), a 30 s idle limit, and keep-alive pings. Silence past the idle limit fails reads
    // with a timeout, which Describe reports as the service no longer answering.
    ws->set_option(websocket::stream_base::timeout{kCloseLimit, std::chrono::seconds(30), true});
    ws->set_option(websocket::stream_base::decorator([](websocket::request_type &request) {
      request.set(beast::http::field::user_agent, "realTimeSdk/1.0");
    }));
    // Messages are limited by ReadMessage; Beast's own limit is a second line behind it.
    ws->read_message_max(4 * kMaxMessage);
    // Each write goes out as one frame, so an audio piece of up to kMaxFrame is one message.
    ws->auto_fragment(false);
    step = "WebSocket handshake";
    ws->async_handshake(endpoint.host_header, endpoint.target, [this](beast::error_code ec) {
      if (ec) return StartFailed("WebSocket handshake failed: " + ec.message());
      step = "start message";
      // The start message goes out as text; WriteNext sets the mode again for each later message.
      ws->text(true);
      ws->async_write(net::buffer(start_message), [this](beast::error_code ec2, size_t) {
        if (ec2) return StartFailed("cannot send the start message: " + ec2.message());
        ReadMessage(&Io::OnStartAnswer);
      });
    });
  }

  void OnStartAnswer(beast::error_code ec) {
    if (ec) return StartFailed("no answer to the start message: " + Describe(ec, *ws));
    ServerMessage m = ReadServerMessage(beast::buffers_to_string(buffer.data()));
    // Empties the buffer after each message. ReadMessage measures the size of a message from an
    // empty buffer, so this must happen before the next read.
    buffer.consume(buffer.size());
    // Only a text message of type started opens the stream. A refusal reports its status and
    // reason, and anything else gets a general failure.
    if (!ws->got_text() || m.type != ServerMessage::Type::kStarted) {
      if (m.type == ServerMessage::Type::kRefused) {
        return StartFailed("the service refused the stream (" + std::to_string(m.status) +
                           "): " + m.reason);
      }
      return StartFailed("unexpected answer to the start message");
    }
    // Set before cancelling, so that a timer handler already queued with success still returns
    // without failing the start.
    start_done = true;
    deadline.cancel();
    SetPhase(Phase::kRunning);
    ReadNext();
  }

  // The first call wins. closing is set so that the errors the close causes in pending handlers
  // are ignored.
  void StartFailed(std::string why) {
    if (start_done) return;
    start_done = true;
    closing = true;
    deadline.cancel();
    CloseSocket();
    SetPhase(Phase::kStartFailed, std::move(why));
  }

  // Reads one whole message into `buffer`, a piece at a time, and fails it as soon as it
  // grows past kMaxMessage, whatever its frames announce.
  void ReadMessage(void (Io::*done)(beast::error_code)) {
    // Reads at most kMaxMessage + 1 - buffer.size() bytes, so the buffer can grow to one byte past
    // the limit and no further. For example, with 60 KiB buffered, at most 4 KiB + 1 more is read.
    // The buffer only grows past kMaxMessage when that one byte arrives, which fails at once, so
    // the subtraction cannot wrap.
    ws->async_read_some(buffer, kMaxMessage + 1 - buffer.size(),
                        [this, done](beast::error_code ec, size_t) {
                          if (!ec && buffer.size() > kMaxMessage) {
                            ec = websocket::error::message_too_big;
                          } else if (!ec && !ws->is_message_done()) {
                            return ReadMessage(done);
                          }
                          (this->*done)(ec);
                        });
  }

  // ---- running stream
  void ReadNext() { ReadMessage(&Io::OnRead); }

  // After a close starts, errors are expected and dropped. A close from the service after it
  // completed the stream is its normal end, and any other error breaks the stream.
  void OnRead(beast::error_code ec) {
    if (ec) {
      if (closing) return;
      bool completed;
      {
        std::lock_guard<std::mutex> lock(mutex);
        completed = phase == Phase::kCompleted;
      }
      if (!(completed && ec == websocket::error::closed)) Break(Describe(ec, *ws));
      return;
    }
    if (!ws->got_text()) return Break("the service sent a binary message");
    ServerMessage m = ReadServerMessage(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
    switch (m.type) {
      case ServerMessage::Type::kResult:
        try {
          sink(std::move(m.line));
        } catch (...) {
          // The caller's failure to take one result does not end the stream.
        }
        break;
      case ServerMessage::Type::kCompleted: {
        std::lock_guard<std::mutex> lock(mutex);
        // Only kStopping moves to kCompleted; a completed message while still kRunning leaves the
        // phase alone.
        if (phase == Phase::kStopping) phase = Phase::kCompleted;
        changed.notify_all();
        break;
      }
      case ServerMessage::Type::kError:
      case ServerMessage::Type::kRefused:
        return Break("the service ended the stream (" + std::to_string(m.status) +
                     "): " + m.reason);
      default:
        break;  // messages of later versions, and malformed ones, carry nothing for us
    }
    ReadNext();
  }

  // The first failure is kept. queued_audio is zeroed, and OnWritten subtracts with std::min, so
  // writes that finish after this cannot wrap the count below zero.
  void Break(std::string why) {
    assert(OnSessionThread());
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (phase == Phase::kBroken) return;
      phase = Phase::kBroken;
      failure = std::move(why);
      queued_audio = 0;
      changed.notify_all();
    }
    closing = true;
    CloseSocket();
  }

  // Dropped once closing. A write starts only when none is in flight, and OnWritten takes the rest
  // in order.
  void Enqueue(std::string data, bool text) {
    assert(OnSessionThread());
    if (closing) return;
    queue.push_back({std::move(data), text});
    if (!writing) WriteNext();
  }

  // Expects a non-empty queue, and sets text or binary mode for each message before writing it.
  void WriteNext() {
    writing = true;
    ws->text(queue.front().text);
    ws->async_write(net::buffer(queue.front().data),
                    [this](beast::error_code ec, size_t) { OnWritten(ec); });
  }

  // Only audio counts toward queued_audio, so only audio is subtracted, and senders waiting for
  // room are woken. On error the messages still queued are dropped unsent.
  void OnWritten(beast::error_code ec) {
    writing = false;
    Outgoing done = std::move(queue.front());
    queue.pop_front();
    if (!done.text) {
      std::lock_guard<std::mutex> lock(mutex);
      queued_audio -= std::min(queued_audio, done.data.size());
      changed.notify_all();
    }
    if (ec) {
      queue.clear();
      if (!closing) Break("connection lost: " + ec.message());
      return;
    }
    if (!queue.empty() && !closing) WriteNext();
  }

  // ---- end
  void BeginClose() {
    assert(OnSessionThread());
    // A close already under way, from Break or StartFailed, has already cut the socket, so only
    // the loop needs to end.
    if (closing) return Release();
    closing = true;
    // The closing handshake writes a close frame, which cannot start beside a write in flight, and
    // a closed stream has none to send; either way the socket is cut.
    if (writing || !ws->is_open()) {
      CloseSocket();
      return Release();
    }
    // A backstop one second past Beast's own closing limit, in case the close handler never comes.
    deadline.expires_after(kCloseLimit + std::chrono::seconds(1));
    deadline.async_wait([this](beast::error_code ec) {
      if (!ec) CloseSocket();
    });
    ws->async_close(websocket::close_code::normal, [this](beast::error_code) {
      deadline.cancel();
      CloseSocket();
      Release();
    });
  }

  // Posted by Join to end the stream at once, without a closing handshake.
  void Abort() {
    closing = true;
    deadline.cancel();
    CloseSocket();
    Release();
  }

  // Ends the thread's loop. Handlers still pending (Beast's own idle timer among them) are
  // dropped unrun; they hold nothing but pointers into this object.
  void Release() {
    work.reset();
    // ioc.stop makes run() return even with operations still pending, so the thread ends.
    ioc.stop();
  }

  // When the loop has already stopped, the posted Abort never runs, but run() has returned as
  // well, so the join still ends.
  void Join() {
    if (thread.joinable()) {
      net::post(ioc, [this] { Abort(); });
      thread.join();
    }
  }
};

StreamSession::StreamSession(Endpoint endpoint, std::string start_message, ResultSink sink)
    : io_(std::make_unique<Io>(std::move(endpoint), std::move(start_message), std::move(sink))) {}

StreamSession::~StreamSession() {
  io_->Join();
}

// A TLS setup failure returns before any thread exists. session_thread is set inside the thread
// before run(), so the posted BeginConnect already runs on a known thread.
bool StreamSession::Start(std::chrono::milliseconds limit, std::string *error) {
  Io &io = *io_;
  if (!ConfigureTlsClient(io.tls.native_handle(), error)) return false;
  io.ws.emplace(io.ioc, io.tls);
  io.SetPhase(Phase::kConnecting);
  net::post(io.ioc, [&io, limit] { io.BeginConnect(limit); });
  io.thread = std::thread([&io] {
    io.session_thread = std::this_thread::get_id();
    io.ioc.run();
  });

  std::unique_lock<std::mutex> lock(io.mutex);
  // The session's own deadline ends the connecting phase; this wait is only a guard.
  io.changed.wait_for(lock, limit + std::chrono::seconds(5),
                      [&io] { return io.phase != Phase::kConnecting; });
  if (io.phase == Phase::kRunning) return true;
  // Still kConnecting after the guard wait means the session's own deadline never reported.
  if (error) *error = io.phase == Phase::kConnecting ? "no answer in time" : io.failure;
  // Unlocked before Join because the session thread's handlers take this mutex in SetPhase;
  // holding it during the join could wait forever.
  lock.unlock();
  io.Join();
  return false;
}

// Checks the phase, then waits up to kSendStall for room. An empty queue always admits, so a
// single call larger than kMaxQueuedAudio still goes through. For example, with 900 KiB queued, a
// 200 KiB call waits until at most 824 KiB remain.
int StreamSession::Send(const char *data, size_t len) {
  Io &io = *io_;
  std::unique_lock<std::mutex> lock(io.mutex);
  auto report_failure = [&io]() -> int {
    if (io.failure_reported) return -1;
    io.failure_reported = true;
    throw std::runtime_error(io.failure);
  };
  if (io.phase == Phase::kBroken) return report_failure();
  if (io.phase != Phase::kRunning) return -1;
  bool room = io.changed.wait_for(lock, kSendStall, [&io, len] {
    return io.phase != Phase::kRunning || io.queued_audio == 0 ||
           io.queued_audio + len <= kMaxQueuedAudio;
  });
  // A stall breaks the stream under the lock. The socket belongs to the session thread, so the
  // close is posted there, and the failure is thrown below.
  if (!room) {
    io.phase = Phase::kBroken;
    io.failure = "the service has not taken audio for " + std::to_string(kSendStall.count()) + " s";
    io.changed.notify_all();
    net::post(io.ioc, [&io] {
      io.closing = true;
      io.CloseSocket();
    });
  }
  if (io.phase == Phase::kBroken) return report_failure();
  if (io.phase != Phase::kRunning) return -1;
  io.queued_audio += len;
  lock.unlock();
  // Splits the audio into kMaxFrame pieces: 70 KiB becomes 32, 32 and 6 KiB. They are posted after
  // unlocking, and the single-threaded io_context runs them in order.
  for (size_t offset = 0; offset < len; offset += kMaxFrame) {
    std::string piece(data + offset, std::min(kMaxFrame, len - offset));
    net::post(io.ioc, [&io, piece = std::move(piece)]() mutable {
      if (io.closing) return;
      io.Enqueue(std::move(piece), false);
    });
  }
  return 0;
}

// Only a running stream is sent stop and waited on. In every case the thread is then closed and
// joined.
bool StreamSession::Finish(std::chrono::milliseconds wait) {
  Io &io = *io_;
  bool completed = false;
  {
    std::unique_lock<std::mutex> lock(io.mutex);
    if (io.phase == Phase::kRunning) {
      io.phase = Phase::kStopping;
      net::post(io.ioc, [&io] { io.Enqueue("{\"type\":\"stop\"}", true); });
      io.changed.wait_for(lock, wait, [&io] {
        return io.phase == Phase::kCompleted || io.phase == Phase::kBroken;
      });
      completed = io.phase == Phase::kCompleted;
    }
    // After Finish, Send no longer throws for a stream that broke earlier.
    io.failure_reported = true;  // a broken stream is reported by this answer
  }
  // Not joinable when Start failed, since it already joined, or when Start never ran.
  if (io.thread.joinable()) {
    net::post(io.ioc, [&io] { io.BeginClose(); });
    io.thread.join();
  }
  return completed;
}

}  // namespace morvik::realtime_sdk
