#include "tcpclient_synch.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "logger.h"
#include "message_decoder.h"
#include "synch_protobuf_message_handler.h"
#include "timestamp.h"

SynchRequestClient::SynchRequestClient(const char *host, int port,
                                       const SynchClientOptions &options)
    : host_(host != nullptr ? host : ""), port_(port) {
  reply_event_.Reset();
  connect_event_.Reset();
  auto *factory = new SynchProtobufHandlerFactory(this);
  client_ = new TcpClient();
  client_->Init(host_.c_str(), static_cast<uint16_t>(port), factory);
  client_->SetRetryCount(options.retry_count);
  if (options.backoff_wait) client_->SetBackoffWait(options.backoff_wait);
  int e = options.start_loop ? pthread_create(&thread_, nullptr, &EventHandlerProc, this) : EAGAIN;
  if (e == 0) {
    thread_started_ = true;
  } else {
    LOG_ERROR("TcpClientUser create thread faild");
  }
}

SynchRequestClient::~SynchRequestClient() {
  Shutdown();
}

void SynchRequestClient::Shutdown() {
  if (client_ == nullptr) return;
  client_->Stop();
  if (thread_started_) {
    pthread_join(thread_, nullptr);
    thread_started_ = false;
  }
  client_->Destroy();
  delete client_;
  client_ = nullptr;
}

void *SynchRequestClient::EventHandlerProc(void *arg) {
  auto *self = static_cast<SynchRequestClient *>(arg);
  const int r = self->client_->Run();
  LOG_INFO("TcpClientUser exit from EventHandlerProc.nRet: %d ", r);
  self->OnLoopEnded();
  return nullptr;
}

int SynchRequestClient::RequestMessage(const google::protobuf::Message *request,
                                       google::protobuf::Message *response, int timeout_seconds) {
  if (timeout_seconds < 0) timeout_seconds = 0;
  if (timeout_seconds > kMaxTimeoutSeconds) timeout_seconds = kMaxTimeoutSeconds;
  const int ms = timeout_seconds * 1000;
  // One time-out bounds the whole request: the wait for a connection and the wait for the
  // reply share it, so a caller is never held longer than it asked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  reply_event_.Reset();
  outcome_ready_.store(false, std::memory_order_relaxed);
  {
    MutexLock lock(lock_);
    result_code_ = kOk;
    pending_response_ = nullptr;
    pending_session_ = network::kInvalidSessionId;
    if (!thread_started_ || client_ == nullptr) {
      LOG_ERROR("TcpClientUser %s:%d has no event loop thread", host_.c_str(), port_);
      return kTimeout;
    }
    if (loop_ended_) {
      LOG_ERROR("TcpClientUser %s:%d gave up connecting", host_.c_str(), port_);
      return kConnectionLost;
    }
  }
  if (first_request_) {
    // The connect event counts connections; the status says whether one is up now.
    const network::ConnectStatus s = client_->WaitConnected(ms);
    if (s == network::CONNECT_STATUS_SHUTDOWN) {
      LOG_ERROR("TcpClientUser %s:%d gave up connecting", host_.c_str(), port_);
      return kConnectionLost;
    }
    first_request_ = false;
    if (s != network::CONNECT_STATUS_CONNECTED) {
      LOG_ERROR("first request!wait for connect timeout");
      return kTimeout;
    }
  }
  if (request == nullptr || response == nullptr || !request->IsInitialized() ||
      request->ByteSizeLong() > network::kMaxFrameLength) {
    LOG_ERROR("is_parse_ok false");
    return kParseFailed;
  }
  const size_t len = request->ByteSizeLong();
  // The frame's memory is kept from one request to the next (up to kKeptFrameBytes), so a
  // request of the usual size is written into memory that is neither fresh nor zeroed first.
  std::vector<uint8_t> &frame = frame_;
  frame.resize(len + 4);
  if (!request->SerializeToArray(frame.data() + 4, static_cast<int>(len))) {
    LOG_ERROR("is_parse_ok false");
    return kParseFailed;
  }
  frame[0] = static_cast<uint8_t>(len >> 24);
  frame[1] = static_cast<uint8_t>(len >> 16);
  frame[2] = static_cast<uint8_t>(len >> 8);
  frame[3] = static_cast<uint8_t>(len);
  LOG_INFO("Ready to send %d byte to %s:%d server", static_cast<int>(len + 4), host_.c_str(),
           port_);
  usable = false;
  {
    MutexLock lock(lock_);
    pending_response_ = response;
  }
  network::SessionId queued_on = network::kInvalidSessionId;
  const int r = client_->Send(frame.data(), static_cast<int>(frame.size()), &queued_on);
  if (frame.capacity() > kKeptFrameBytes) std::vector<uint8_t>().swap(frame);
  if (r < 0) {
    LOG_ERROR("send error ret(%d)", r);
    MutexLock lock(lock_);
    pending_response_ = nullptr;
    return kSendRefused;
  }
  {
    MutexLock lock(lock_);
    if (pending_response_ != nullptr) {
      pending_session_ = queued_on;
      // The session ended while the frame was on its way to it: the frame is lost.
      for (network::SessionId ended : ended_sessions_) {
        if (ended == queued_on) Finish(kConnectionLost);
      }
    }
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const int reply_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
  if (reply_ms > 0 && SpinForOutcome()) {
    // The outcome was published with the flag (release, after the code was written, and
    // nothing writes the code again until the next request): no need to queue behind the
    // loop thread, which may still hold the lock on its way out of Finish.
    return result_code_;
  }
  if (reply_event_.Wait(reply_ms)) {
    MutexLock lock(lock_);
    return result_code_;
  }
  LOG_ERROR("wait for send timeout");
  {
    MutexLock lock(lock_);
    if (pending_response_ == nullptr) return result_code_;  // the outcome came meanwhile
    // From here on the loop thread leaves the response alone.
    pending_response_ = nullptr;
  }
  first_request_ = true;
  client_->ResetOnTimeout();
  return kTimeout;
}

void SynchRequestClient::Finish(int result) {
  MutexLock lock(lock_);
  if (pending_response_ == nullptr) return;
  result_code_ = result;
  pending_response_ = nullptr;
  pending_session_ = network::kInvalidSessionId;
  // The event first: a request that sees the flag may start its next one at once, and its
  // Reset must not meet this Set.
  reply_event_.Set();
  outcome_ready_.store(true, std::memory_order_release);
}

bool SynchRequestClient::SpinForOutcome() const {
  // A near server answers within tens of microseconds; watching for that here costs less
  // than sleeping and being woken by the loop thread. Slower replies fall back to the wait.
  constexpr auto kSpin = std::chrono::microseconds(kReplySpinMicroseconds);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 1;; ++i) {
    if (outcome_ready_.load(std::memory_order_acquire)) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

void SynchRequestClient::OnConnected() {
  connect_event_.Set();
}

void SynchRequestClient::OnReplyFrame(network::SessionId session, const uint8_t *data,
                                      size_t length) {
  MutexLock lock(lock_);
  if (pending_response_ == nullptr ||
      (pending_session_ != network::kInvalidSessionId && pending_session_ != session)) {
    LOG_WARN("TcpClientUser %s:%d dropped a reply of %d bytes that no request waits for",
             host_.c_str(), port_, static_cast<int>(length));
    return;
  }
  const bool ok = pending_response_->ParseFromArray(data, static_cast<int>(length));
  Finish(ok ? kOk : kParseFailed);
}

void SynchRequestClient::OnConnectionEnd(network::SessionId session, int result) {
  MutexLock lock(lock_);
  if (ended_sessions_.empty() || ended_sessions_.back() != session) {
    ended_sessions_.push_back(session);
    if (ended_sessions_.size() > 8) ended_sessions_.pop_front();
  }
  // Only the end of the connection that carries the waiting request's frame concerns it.
  if (pending_session_ == session) Finish(result);
}

void SynchRequestClient::OnLoopEnded() {
  {
    MutexLock lock(lock_);
    loop_ended_ = true;
  }
  Finish(kConnectionLost);
  connect_event_.Set();
}
