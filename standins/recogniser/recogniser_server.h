// A stand-in recogniser server for tests and demos.
//
// It listens on 127.0.0.1, reads length-framed MessageHeader requests (4-byte big-endian length,
// then the serialised header), checks each recognition request, records what it saw and answers
// with one reply frame per request. What each reply looks like can be scripted per test.
//
// Threads: one accept thread and one thread per accepted connection. Everything below that is
// marked "any thread" may be called from the test thread while connections are being served.
// Script callbacks (Reply::Edit, SetHandler) run on the connection thread that serves the request.
//
// Default answer (Reply::Default()): access error_no 0, an inner response echoing the request's
// identify, error_no 0, recog_status 0x2 (a result ready to fetch), a result_token, and the one
// result tree the capability key asks for ("...grammar", "...keywordspot", "...analysis", any
// other key: freetalk). Times are milliseconds of audio; the audio rate comes from the task's
// audio_format (pcm8k16bit when none is named). A task is one request, or every chunk of a
// real-time stream: chunk 1 gets a new result_token, follow-ups that carry it add their audio to
// the task, and a negative (closing) chunk number ends it.
//   freetalk:    one segment, one sentence FreetalkText(audio chunks of the task, seconds), one
//                element list with an element per blank-separated word;
//   grammar:     one segment, one sentence: the first entry of an active word-list resource
//                (format 1), else the freetalk text;
//   keywordspot: every entry of an active keyword-list resource (format 0), in order, each with
//                its own slice of the audio; no keywords without one;
//   analysis:    one leading silence, one agent segment with the freetalk sentence (fSpeed in
//                characters per second), its element list, one emotion and the keywords as above.
// List resources hold one entry per line (',' and ';' separate too); blanks around are trimmed.
//
// Typical use:
//   RecogniserServer server;
//   ASSERT_TRUE(server.Start());
//   server.Enqueue(Reply::InnerError(7, "busy"));        // next request gets error 7
//   ... drive the client against 127.0.0.1:server.port() ...
//   ASSERT_TRUE(server.WaitForRequests(1, 10s));
//   RecordedRequest r = server.Requests()[0];
#ifndef MORVIK_STANDINS_RECOGNISER_RECOGNISER_SERVER_H_
#define MORVIK_STANDINS_RECOGNISER_RECOGNISER_SERVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::protocol {
class QalvoResponseMessage;
}

namespace morvik::standin {

// Everything the server saw of one request, in the order requests arrived. The server keeps
// the records of its latest requests (ServerOptions::max_records), so that a long run does not
// grow without bound.
struct RecordedRequest {
  int sequence = 0;       // 0, 1, 2, ... over the server's life
  int connection_id = 0;  // 1, 2, ... in the order connections were accepted

  // Envelope (MessageHeader).
  std::optional<int> message_type;  // absent when the sender left it out
  std::string header_name;
  bool has_access = false;  // extension 1053 (CapbilityAccessMessage) was present

  // Access layer (CapbilityAccessMessage).
  std::string capkey;
  std::optional<std::string> property;
  std::optional<std::string> sdk_version;
  std::string access_identify;
  std::optional<int> access_chunk_no;
  std::optional<int> udid_type;
  std::optional<std::string> udid;
  int access_data_len = 0;

  // Inner request (QalvoRequestMessage carried in the access data).
  bool inner_parsed = false;
  std::string identify;
  std::string cap_name;
  // The `data` bytes. Kept only in the latest ServerOptions::audio_records records, and set
  // there before the first byte of the reply is sent; older records keep audio_size alone.
  std::string audio;
  size_t audio_size = 0;  // how many `data` bytes the request carried
  int data_len = 0;
  std::optional<std::string> task_config;
  std::optional<std::string> result_token;
  std::optional<int> chunk_no;
  std::optional<int> resource_buildin;
  std::optional<std::string> proload_resource;
  std::optional<std::string> resource_data;
  std::optional<int> resource_data_len;
  std::optional<int> resource_type;

  // What the checks found wrong with the request; empty for a well-formed one. A request with
  // problems is answered with access error kBadRequestError unless the script chose a reply
  // other than Reply::Default() for it.
  std::vector<std::string> problems;

  // The result_token the server put into its reply (empty when it built no inner response).
  // Set before the first byte of the reply is sent, so a client that has its reply sees it.
  std::string issued_token;
};

// Access-level error the server answers to a malformed request.
inline constexpr int kBadRequestError = 400;
// Access-level error given to requests held by a barrier that did not fill in time.
inline constexpr int kBarrierTimeoutError = 408;

// How one request is answered. Build one with the factory functions, then adjust it with the
// chained modifiers. A Reply is a value; it is copied into the server's script.
class Reply {
 public:
  enum class Kind {
    kDefault,            // the recognised answer, chosen by the request's capability
    kAccessError,        // CapbilityAccessResponseMessage.error_no != 0, no inner bytes
    kInnerError,         // inner error_no set (also 12, negatives...); result tree still present
    kWrongIdentify,      // default answer whose inner identify differs from the request's
    kBadInnerBytes,      // access data holds bytes that do not parse as an inner response
    kMissingExtension,   // reply envelope without extension 1054
    kZeroLengthFrame,    // a frame whose length field is 0
    kCloseWithoutReply,  // the connection is closed, nothing sent
    kSilence,            // nothing sent; the connection goes on reading the next request
    kRaw,                // the given bytes exactly as they are (no length prefix added)
  };

  // One piece of a split reply: `bytes` bytes of the framed reply, sent after waiting `delay`.
  // The last piece may use bytes = 0 to mean "the rest".
  struct Piece {
    size_t bytes = 0;
    std::chrono::milliseconds delay{0};
  };

  static Reply Default() { return Reply(Kind::kDefault); }
  static Reply AccessError(int error_no, std::string desc = "access refused");
  static Reply InnerError(int error_no, std::string desc = "recognition failed");
  static Reply WrongIdentify() { return Reply(Kind::kWrongIdentify); }
  static Reply BadInnerBytes() { return Reply(Kind::kBadInnerBytes); }
  static Reply MissingExtension() { return Reply(Kind::kMissingExtension); }
  static Reply ZeroLengthFrame() { return Reply(Kind::kZeroLengthFrame); }
  static Reply CloseWithoutReply() { return Reply(Kind::kCloseWithoutReply); }
  static Reply Silence() { return Reply(Kind::kSilence); }
  // Sends `bytes` instead of a built reply (e.g. a frame whose envelope misses a field).
  static Reply Raw(std::string bytes);

  // Inner response's recog_status (default answer: 0x2, a result ready to fetch).
  Reply &Status(int recog_status);
  // Leaves recog_status out of the inner response.
  Reply &NoStatus();
  // Changes the inner response after the server filled it (any field, any result tree; an
  // edited tree need not be consistent, and required fields may be cleared). Runs on the
  // connection thread. Replies without an inner response ignore it.
  Reply &Edit(
      std::function<void(const RecordedRequest &, nimbrel::protocol::QalvoResponseMessage &)> edit);
  // Access layer's data_len differs from the data it carries (data_len = real size + delta).
  Reply &AccessDataLenDelta(int delta);
  // Sends the framed reply in pieces with waits in between.
  Reply &Split(std::vector<Piece> pieces);
  // Waits before sending anything (the same as a one-piece split with that delay).
  Reply &Delay(std::chrono::milliseconds delay);
  // Sends the same reply frame twice.
  Reply &TwoFrames();
  // Closes the connection after the reply has been sent.
  Reply &CloseAfter();

  Kind kind() const { return kind_; }

 private:
  friend class RecogniserServer;
  friend struct ReplyAccess;
  explicit Reply(Kind kind) : kind_(kind) {}

  Kind kind_;
  int error_no_ = 0;
  std::string error_desc_;
  std::string raw_;
  std::optional<int> status_ = 0x2;
  std::function<void(const RecordedRequest &, nimbrel::protocol::QalvoResponseMessage &)> edit_;
  int access_data_len_delta_ = 0;
  std::vector<Piece> pieces_;
  bool two_frames_ = false;
  bool close_after_ = false;
};

// Counters, read together under the server's lock.
struct ServerStats {
  int connections_accepted = 0;
  int connections_closed = 0;  // closed by either side
  int requests = 0;            // request frames received (also unparseable ones)
  int replies_sent = 0;        // reply frames written in full (TwoFrames counts two)
  int barrier_released = 0;    // requests let through by a filled barrier
};

struct ServerOptions {
  // Requests whose frame announces more than this are refused: the connection is closed.
  uint32_t max_frame_bytes = 64u << 20;
  // How long a barrier waits for its requests before it gives up (see SetBarrier).
  std::chrono::milliseconds barrier_timeout{std::chrono::seconds(30)};
  // Print one line per request and reply on standard error (the demo program turns it on).
  bool log = false;
  // Records kept (Requests() gives the latest ones) and, of those, how many keep their audio.
  size_t max_records = 4096;
  size_t audio_records = 64;
  // Freetalk is answered with the sentences of the audio instead of one text for the whole
  // task: the loud stretches of a stream, split at pauses of half a second or more
  // (spoken_sentences.h). Each answer carries the sentences its chunk made or extended, so a
  // sentence's text grows over several answers under one start time until a new sentence
  // starts; a chunk with nothing to say answers recog_status 0. The closing chunk of a stream
  // gets its last sentence.
  bool sentences = false;
};

class RecogniserServer {
 public:
  // Owner thread only (the thread that constructs, starts, stops and destroys).
  explicit RecogniserServer(ServerOptions options = {});
  ~RecogniserServer();  // Stop()s when still running.
  RecogniserServer(const RecogniserServer &) = delete;
  RecogniserServer &operator=(const RecogniserServer &) = delete;

  // Owner thread. Binds 127.0.0.1:`port` (0 picks a free port) and starts the accept thread.
  // False (with errno's text in error()) when the socket cannot be set up or already started.
  // A server starts once: Start after Stop fails too.
  bool Start(uint16_t port = 0);
  // Owner thread. Closes the listening socket and every connection, joins all threads. Silent and
  // barrier-held requests are released without a reply. Safe to call twice.
  void Stop();
  // Any thread. The port bound by Start (0 before).
  uint16_t port() const;
  const std::string &error() const { return error_; }

  // ---- Script (any thread) ----
  // Appends a reply for a future request; queued replies are used in the order requests arrive,
  // whatever their connection.
  void Enqueue(Reply reply);
  // Decides the reply of every request the queue has no entry for. Without one, requests get
  // Reply::Default(). Runs on the connection thread; must not call back into the server's
  // waiting functions.
  void SetHandler(std::function<Reply(const RecordedRequest &)> handler);
  // Holds the next `n` requests until `n` of them are waiting at once, each necessarily on its
  // own connection (a connection sends its next request only after its reply). Then all are
  // answered as scripted. If the barrier does not fill within options.barrier_timeout the held
  // requests are answered with access error kBarrierTimeoutError. n <= 1 clears the barrier.
  void SetBarrier(int n);
  // Forgets queued replies, the handler and the barrier (not the record).
  void ClearScript();

  // ---- Record and waiting (any thread) ----
  // The records of the latest requests (at most options.max_records), oldest first; their
  // sequence numbers tell how many came before.
  std::vector<RecordedRequest> Requests() const;
  ServerStats Stats() const;
  // Waits until at least `n` requests have been recorded. False on time-out.
  bool WaitForRequests(int n, std::chrono::milliseconds timeout);
  // Waits until at least `n` replies have been written in full.
  bool WaitForReplies(int n, std::chrono::milliseconds timeout);
  // Waits until at least `n` connections have been closed (by either side).
  bool WaitForClosedConnections(int n, std::chrono::milliseconds timeout);
  // Waits until the last barrier set has filled and let its requests through. False at once
  // when no barrier was ever set, and when the barrier timed out.
  bool WaitForBarrier(std::chrono::milliseconds timeout);
  // Waits until `pred` holds for the counters (checked each time they change).
  bool WaitUntil(const std::function<bool(const ServerStats &)> &pred,
                 std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

// The text of the default freetalk answer for a task that has received `chunks` audio chunks
// holding `seconds` of audio in total: "第<chunks>段 语音 <seconds with two decimals> 秒".
std::string FreetalkText(int chunks, double seconds);

// Bytes of audio per second for the audio_format named in a task configuration text
// ("...,audio_format=pcm16k16bit,..."); 16000 (pcm8k16bit) when it names none.
int BytesPerSecond(const std::string &task_config);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_RECOGNISER_SERVER_H_
