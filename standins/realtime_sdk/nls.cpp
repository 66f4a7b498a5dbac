/*
 * Implements the Nls facade over one StreamSession at a time. Setters store parameters in State
 * under its mutex. startNls validates the URL and parameters, builds the start message, opens a
 * StreamSession and keeps it. sendAsr forwards audio through a copy of that session pointer, and
 * closeNls takes the session out and finishes it. Results flow from the session's thread through a
 * sink that looks up resultCallback at each arrival and converts the text to code page 936.
 */
#include "realtime_sdk/nls.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/text/text_codec.h"
#include "standins/realtime_sdk/endpoint.h"
#include "standins/realtime_sdk/start_message.h"
#include "standins/realtime_sdk/stream_session.h"

using morvik::realtime_sdk::Endpoint;
using morvik::realtime_sdk::StartParameters;
using morvik::realtime_sdk::StreamSession;

namespace {

constexpr std::chrono::seconds kConnectLimit{10};
constexpr int kDefaultResultWaitSeconds = 15;

// startNls failures are reported only on standard error with this prefix; the caller sees just
// false.
void Diagnose(const std::string &text) {
  std::fprintf(stderr, "realTimeSdk: %s\n", text.c_str());
}

}  // namespace

struct Nls::State {
  // startNls and closeNls hold this mutex while connecting or waiting for the last result, so
  // setters, sendAsr and the destructor on other threads wait until they return.
  std::mutex mutex;  // parameters and the session pointer
  std::string url;
  std::chrono::seconds result_wait{kDefaultResultWaitSeconds};
  StartParameters parameters;
  // The running stream. sendAsr works on a copy of the pointer, so a close on another
  // thread never frees a session under it.
  std::shared_ptr<StreamSession> session;
};

Nls::ResultCallback::ResultCallback() = default;
Nls::ResultCallback::~ResultCallback() = default;

Nls::ResultCallback &Nls::ResultCallback::operator=(std::function<void(std::string)> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn_ = std::move(fn);
  return *this;
}

Nls::ResultCallback::operator bool() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(fn_);
}

std::function<void(std::string)> Nls::ResultCallback::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fn_;
}

Nls::Nls(std::string url, int resultWaitSeconds) : state_(std::make_unique<State>()) {
  state_->url = std::move(url);
  // Zero or negative keeps the default, e.g. -3 still gives 15 seconds.
  if (resultWaitSeconds > 0) state_->result_wait = std::chrono::seconds(resultWaitSeconds);
}

Nls::~Nls() {
  // Declared outside the locked block, so the session is released only after the lock is dropped;
  // if sendAsr still holds a copy, its release is what ends the session.
  std::shared_ptr<StreamSession> session;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    session = std::move(state_->session);
  }
  // The session's destructor cuts a stream that was never closed and joins its thread.
}

void Nls::setVocaId(std::string vocabularyId) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.vocabulary_id = std::move(vocabularyId);
}

void Nls::setUserId(std::string userId) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.user_id = std::move(userId);
}

void Nls::setOrgId(std::string orgId) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.org_id = std::move(orgId);
}

void Nls::setSampleRate(int sampleRate) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.sample_rate = sampleRate;
}

void Nls::setResponseMode(int responseMode) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.response_mode = responseMode;
}

void Nls::setApp_key(std::string appKey) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.app_key = std::move(appKey);
}

void Nls::authorize(std::string accessKeyId, std::string accessKeySecret) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->parameters.access_key_id = std::move(accessKeyId);
  state_->parameters.access_key_secret = std::move(accessKeySecret);
}

bool Nls::startNls() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A second startNls without closeNls is refused rather than replacing the running session.
  if (state_->session) {
    Diagnose("start refused: a stream is open; close it first");
    return false;
  }
  std::string error;
  std::optional<Endpoint> endpoint = morvik::realtime_sdk::ParseEndpoint(state_->url, &error);
  if (!endpoint) {
    Diagnose("bad service address \"" + state_->url + "\": " + error);
    return false;
  }
  error = morvik::realtime_sdk::CheckStartParameters(state_->parameters);
  if (!error.empty()) {
    Diagnose("start refused: " + error);
    return false;
  }
  try {
    // The start message is built anew at each start, with the current UTC time and a new nonce.
    std::string start = morvik::realtime_sdk::StartMessage(
        state_->parameters, endpoint->target,
        morvik::realtime_sdk::UtcTimestamp(std::chrono::system_clock::now()),
        morvik::realtime_sdk::RandomNonce());
    // Results go to whatever function is set when each one arrives, in code page 936.
    auto sink = [this](std::string line) {
      // get() copies the function and releases its mutex before the call, so a callback may
      // reassign resultCallback without deadlock; with no function set the result is dropped.
      std::function<void(std::string)> fn = resultCallback.get();
      if (fn) fn(platform::Utf8ToCp936(line));
    };
    auto session = std::make_shared<StreamSession>(std::move(*endpoint), std::move(start), sink);
    // On failure the new session is dropped and state_->session stays empty, so startNls may be
    // tried again.
    if (!session->Start(kConnectLimit, &error)) {
      Diagnose("cannot start the stream to " + state_->url + ": " + error);
      return false;
    }
    state_->session = std::move(session);
    return true;
  } catch (const std::exception &e) {
    Diagnose(std::string("cannot start the stream: ") + e.what());
    return false;
  }
}

int Nls::sendAsr(const char *data, int len) {
  if (len < 0) throw std::invalid_argument("sendAsr: negative length");
  // A zero length with null data is allowed through to Send.
  if (len > 0 && data == nullptr) throw std::invalid_argument("sendAsr: no data");
  std::shared_ptr<StreamSession> session;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    session = state_->session;
  }
  // Whatever Send answers or throws reaches the caller unchanged.
  if (!session) return -1;
  return session->Send(data, static_cast<size_t>(len));
}

bool Nls::closeNls() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The session is taken out before Finish, so even a failed finish leaves the Nls ready for a new
  // startNls, and a second closeNls answers false.
  std::shared_ptr<StreamSession> session = std::move(state_->session);
  if (!session) return false;
  // e.g. the default 15 s becomes 15000 ms.
  return session->Finish(
      std::chrono::duration_cast<std::chrono::milliseconds>(state_->result_wait));
}
