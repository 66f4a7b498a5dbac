// A connection state driven by the test thread itself, with sessions made over socket
// pairs: the test runs the loop, so nothing here needs a second thread.
#pragma once

#include <event2/event.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "connect_event_data.h"
#include "event_callback.h"
#include "loopback_server.h"
#include "session.h"
#include "timestamp.h"

namespace nettest {

// What every handler of one connection state saw.
struct Record {
  std::vector<std::string> frames;
  int connects = 0;
  int errors = 0;
  int closes = 0;
};

class RecordingHandler : public network::EventHandler {
 public:
  explicit RecordingHandler(Record *r) : r_(r) {}
  int OnConnect(network::HandlerContext *, network::MessageList *) override {
    ++r_->connects;
    return 0;
  }
  int OnMessage(network::HandlerContext *ctx, network::MessageList *) override {
    auto *d = ctx->decoder;
    r_->frames.emplace_back(reinterpret_cast<const char *>(d->FrameData()), d->FrameLength());
    d->ReleaseFrame();
    return 0;
  }
  void OnError(network::MessageList *) override { ++r_->errors; }
  void OnTimeout() override {}
  void OnClose() override { ++r_->closes; }

 private:
  Record *r_;
};

class RecordingFactory : public network::HandlerFactory {
 public:
  explicit RecordingFactory(Record *r) : r_(r) {}
  network::EventHandler *CreateHandler() override { return new RecordingHandler(r_); }

 private:
  Record *r_;
};

class LoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::make_unique<network::ConnectEventData>();
    ASSERT_TRUE(data_->ok());
    data_->set_handler_factory(new RecordingFactory(&record_));
    data_->set_channel_factory(new network::DefaultChannelFactory());
    data_->set_completion_handler(new network::DefaultCompletionHandler());
    data_->set_worker_mode(false);
  }

  // A session on one end of a fresh socket pair; gives the other end (the peer).
  int Connect(network::SessionId *id) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // As a connect attempt would leave it.
    data_->SetStatus(network::CONNECT_STATUS_CONNECTING);
    network::EventCallback::OnConnectCallback(fds[0], EV_WRITE, data_.get());
    MutexLock lock(data_->session_mutex());
    *id = data_->current_session()->id();
    return fds[1];
  }

  network::Session *Find(network::SessionId id) {
    uint16_t gen = 0;
    network::Session *s = data_->sessions()->Find(network::SessionSocket(id), &gen);
    return s != nullptr && gen == network::SessionGeneration(id) ? s : nullptr;
  }

  // Runs the loop until `done` holds; false after 10 s.
  template <class Pred>
  bool RunUntil(Pred done) {
    const int64_t deadline = MonotonicMs() + 10000;
    while (!done()) {
      if (MonotonicMs() > deadline) return false;
      event_base_loop(data_->base(), EVLOOP_NONBLOCK);
      if (!done()) {
        // Nothing ready: give the kernel a moment without spinning hard.
        pollfd none{};
        poll(&none, 0, 1);
      }
    }
    return true;
  }

  // Reads exactly n bytes from the peer while running the loop.
  std::string ReadPeer(int fd, size_t n) {
    std::string got;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    RunUntil([&] {
      char buf[65536];
      ssize_t r;
      while (got.size() < n && (r = read(fd, buf, std::min(sizeof buf, n - got.size()))) > 0) {
        got.append(buf, static_cast<size_t>(r));
      }
      return got.size() >= n;
    });
    return got;
  }

  network::MessageList *ListWith(network::SessionId id, const std::vector<std::string> &bodies) {
    auto *list = new network::MessageList(id);
    for (const auto &b : bodies) {
      auto *m = new network::Message(id);
      m->payload()->Append(b.data(), static_cast<int>(b.size()));
      list->Push(m);
    }
    return list;
  }

  Record record_;
  std::unique_ptr<network::ConnectEventData> data_;
};

}  // namespace nettest
