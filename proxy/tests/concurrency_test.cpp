// Several sessions recognising on several threads, the pool across End, and the API lock's
// preference for writers. Also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "recognize_fixture.h"
#include "talvex_proxy.h"

using namespace proxytest;

namespace {

// True when the thread `tid` of this process waits in a futex inside the facade's API lock.
bool BlockedOnApiLock(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  uintptr_t address = 0;
  in >> number >> std::hex >> address;
  const auto *lock = reinterpret_cast<const char *>(&proxy::TalvexProxy::Instance().apiLock());
  uintptr_t begin = reinterpret_cast<uintptr_t>(lock);
  return number == SYS_futex && address >= begin && address < begin + sizeof(RwLock);
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Holds every request in the server's connection thread until Release.
class Gate {
 public:
  explicit Gate(RecogniserServer &server) {
    server.SetHandler([this](const RecordedRequest &) {
      released_.wait();
      return Reply::Default();
    });
  }
  void Release() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> released_ = promise_.get_future().share();
};

}  // namespace

TEST_F(Recognition, TwoSessionsAtOnceUseTwoConnections) {
  int a = Start("freetalk");
  int b = Start("grammar");
  server_.SetBarrier(2);  // answers only when both requests wait at once
  std::atomic<int> codes[2] = {-1, -1};
  std::thread ta([&] { codes[0] = Recognize(a, Audio(320)); });
  std::thread tb([&] { codes[1] = Recognize(b, Audio(320)); });
  ta.join();
  tb.join();
  EXPECT_EQ(codes[0], QALVO_ERR_NONE);
  EXPECT_EQ(codes[1], QALVO_ERR_NONE);
  auto all = server_.Requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].connection_id, all[1].connection_id);
  EXPECT_EQ(proxy::ConnectionPool::IdleCount("127.0.0.1", server_.port()), 2);
  FreeResult(a);
  FreeResult(b);
  // Both idle clients are reused: no new connection for the next two requests.
  ASSERT_EQ(Recognize(a, Audio(320)), QALVO_ERR_NONE);
  ASSERT_EQ(Recognize(b, Audio(320)), QALVO_ERR_NONE);
  EXPECT_EQ(server_.Stats().connections_accepted, 3);  // the probe's, and the two clients
}

TEST_F(Recognition, ManyThreadsRecogniseWhileSessionsComeAndGo) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 15;
  std::vector<int> handles;
  for (int i = 0; i < kWorkers; ++i) handles.push_back(Start(i % 2 ? "freetalk" : "keywordspot"));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, h = handles[i]] {
      for (int round = 0; round < kRounds; ++round) {
        Qalvo_RecogResult *r = nullptr;
        if (Recognize(h, Audio(320 + round)) != QALVO_ERR_NONE ||
            tvx_proxy_GetRecogResult(h, &r) != QALVO_ERR_NONE ||
            tvx_proxy_FreeRecogResult(h, &r) != QALVO_ERR_NONE) {
          ++failures;
        }
      }
    });
  }
  std::thread churn([&] {
    while (!done) {
      int h = 0;
      if (tvx_proxy_SessionStart("analysis", &h) != QALVO_ERR_NONE) ++failures;
      intptr_t value = 0;
      if (tvx_proxy_GetParam(h, QALVO_PARAM_MODE, &value) != QALVO_ERR_NONE) ++failures;
      if (tvx_proxy_SessionStop(h) != QALVO_ERR_NONE) ++failures;
    }
  });
  for (auto &t : workers) t.join();
  done = true;
  churn.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(server_.Stats().requests, kWorkers * kRounds);
}

TEST_F(Recognition, ClientRentedDuringEndIsDroppedNotPooled) {
  int h = Start("freetalk");
  Gate gate(server_);
  uint64_t generation = proxy::ConnectionPool::Generation();
  std::atomic<int> code{-1};
  std::thread recogniser([&] { code = Recognize(h, Audio(320)); });
  ASSERT_TRUE(server_.WaitForRequests(1, 20s));
  std::atomic<int> endCode{-1};
  std::thread ender([&] { endCode = tvx_proxy_End(); });
  // End closes the pool first, then waits for the running recognition.
  ASSERT_TRUE(WaitFor([&] { return proxy::ConnectionPool::Generation() != generation; }));
  gate.Release();
  recogniser.join();
  ender.join();
  EXPECT_EQ(code, QALVO_ERR_NONE);
  EXPECT_EQ(endCode, QALVO_ERR_SESSIONS_REMAIN);
  EXPECT_EQ(proxy::ConnectionPool::IdleCount("127.0.0.1", server_.port()), 0);
  ASSERT_TRUE(server_.WaitForClosedConnections(2, 20s));  // the probe's and the dropped one
  FreeResult(h);
  // A later request makes a new connection.
  ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
  EXPECT_EQ(server_.Stats().connections_accepted, 3);
}

TEST_F(Recognition, WaitingSessionStopIsNotOvertakenByNewReaders) {
  int busy = Start("freetalk");
  int doomed = Start("grammar");
  Gate gate(server_);
  std::thread recogniser([&] { Recognize(busy, Audio(320)); });
  ASSERT_TRUE(server_.WaitForRequests(1, 20s));  // it holds the API lock for reading now

  std::atomic<pid_t> stopTid{0};
  std::atomic<pid_t> readTid{0};
  std::atomic<bool> readDone{false};
  std::atomic<int> readCode{-1};
  std::thread stopper([&] {
    stopTid = static_cast<pid_t>(syscall(SYS_gettid));
    EXPECT_EQ(tvx_proxy_SessionStop(doomed), QALVO_ERR_NONE);
  });
  ASSERT_TRUE(WaitFor([&] { return stopTid != 0 && BlockedOnApiLock(stopTid); }));
  // A reader that comes after the waiting writer sees the session already stopped, unless
  // it overtook the writer.
  std::thread reader([&] {
    readTid = static_cast<pid_t>(syscall(SYS_gettid));
    intptr_t value = 0;
    readCode = tvx_proxy_GetParam(doomed, QALVO_PARAM_VAD_HEAD, &value);
    readDone = true;
  });
  // The reader either got through at once (a lock preferring readers) or queued behind the
  // waiting writer.
  ASSERT_TRUE(WaitFor([&] { return readDone || (readTid != 0 && BlockedOnApiLock(readTid)); }));
  gate.Release();
  recogniser.join();
  stopper.join();
  reader.join();
  EXPECT_EQ(readCode, QALVO_ERR_SESSION_NOT_FOUND)
      << "a new reader overtook the waiting SessionStop";
  FreeResult(busy);
  sessions_.erase(std::find(sessions_.begin(), sessions_.end(), doomed));
}
