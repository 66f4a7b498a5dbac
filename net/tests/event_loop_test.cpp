// Sessions over real socket pairs, driven by the test thread as the loop thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "event_base_data.h"
#include "loop_fixture.h"
#include "message_decoder.h"

namespace {

using nettest::Frame;
using nettest::LoopFixture;

class EventLoop : public LoopFixture {};

TEST_F(EventLoop, FrameSplitByteByByteIsHandedOnOnceComplete) {
  network::SessionId id;
  const int peer = Connect(&id);
  EXPECT_EQ(record_.connects, 1);
  EXPECT_EQ(data_->status(), network::CONNECT_STATUS_CONNECTED);
  const std::string wire = Frame("hello, frame") + Frame("second");
  const size_t first = Frame("hello, frame").size();
  for (size_t i = 0; i < wire.size(); ++i) {
    ASSERT_EQ(write(peer, &wire[i], 1), 1);
    const size_t c = i + 1;
    // A frame appears exactly when its last byte has arrived; the rest stays buffered.
    const size_t frames = c == wire.size() ? 2 : (c >= first ? 1 : 0);
    const size_t buffered = c - (frames == 0 ? 0 : frames == 1 ? first : wire.size());
    ASSERT_TRUE(RunUntil([&] {
      return record_.frames.size() == frames && Find(id)->input()->Length() == buffered;
    })) << "after byte "
        << c;
  }
  EXPECT_EQ(record_.frames, (std::vector<std::string>{"hello, frame", "second"}));
  close(peer);
}

TEST_F(EventLoop, ManyFramesInOneWriteAreAllHandedOn) {
  network::SessionId id;
  const int peer = Connect(&id);
  std::string wire;
  std::vector<std::string> bodies;
  for (int i = 0; i < 50; ++i) {
    bodies.push_back(std::string(static_cast<size_t>(i), 'x') + std::to_string(i));
    wire += Frame(bodies.back());
  }
  wire += Frame("");  // an empty body is still a frame
  bodies.push_back("");
  ASSERT_EQ(write(peer, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  // The peer sends nothing more: every frame must come out of this one burst.
  ASSERT_TRUE(RunUntil([&] { return record_.frames.size() == bodies.size(); }));
  EXPECT_EQ(record_.frames, bodies);
  close(peer);
}

// Counts the reads of its sessions, and those that found the socket empty.
struct ReadCount {
  int reads = 0;
  int empty = 0;
};

class CountingChannel : public network::DefaultChannel {
 public:
  explicit CountingChannel(ReadCount *count) : count_(count) {}
  int Read(network::Session *session) override {
    const int n = DefaultChannel::Read(session);
    ++count_->reads;
    if (n == -EAGAIN) ++count_->empty;
    return n;
  }

 private:
  ReadCount *count_;
};

class CountingChannelFactory : public network::ChannelFactory {
 public:
  explicit CountingChannelFactory(ReadCount *count) : count_(count) {}
  network::Channel *CreateChannel() override { return new CountingChannel(count_); }

 private:
  ReadCount *count_;
};

// The read event stays armed from one reply to the next: each arriving frame costs exactly
// one read, never a second one that only finds the socket empty.
TEST_F(EventLoop, EachArrivingFrameCostsOneRead) {
  ReadCount count;
  delete data_->channel_factory();
  data_->set_channel_factory(new CountingChannelFactory(&count));
  network::SessionId id;
  const int peer = Connect(&id);
  for (int i = 1; i <= 5; ++i) {
    const std::string f = Frame("reply " + std::to_string(i));
    ASSERT_EQ(write(peer, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    ASSERT_TRUE(RunUntil([&] { return record_.frames.size() == static_cast<size_t>(i); }));
    EXPECT_EQ(count.reads, i);
    EXPECT_EQ(count.empty, 0);
  }
  // The session still notices the peer going away.
  close(peer);
  ASSERT_TRUE(RunUntil([&] { return record_.closes == 1; }));
  EXPECT_EQ(Find(id), nullptr);
}

TEST_F(EventLoop, OversizedLengthDropsTheConnectionWithoutBufferingTheBody) {
  network::SessionId id;
  const int peer = Connect(&id);
  std::string wire = Frame("ok");
  const uint32_t big = htonl(static_cast<uint32_t>(network::kMaxFrameLength + 1));
  wire.append(reinterpret_cast<const char *>(&big), 4);
  ASSERT_EQ(write(peer, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  ASSERT_TRUE(RunUntil([&] { return record_.closes == 1; }));
  EXPECT_EQ(record_.frames, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(record_.errors, 1);
  EXPECT_EQ(Find(id), nullptr);
  EXPECT_EQ(data_->status(), network::CONNECT_STATUS_INITED);
  // The session's socket is closed: the peer's further sends fail instead of piling up.
  std::string more(1 << 20, 'z');
  ssize_t sent = send(peer, more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  EXPECT_LT(sent, 0);
  close(peer);
}

TEST_F(EventLoop, PeerCloseEndsTheSessionAndMovesTheGenerationOn) {
  network::SessionId old_id;
  const int peer = Connect(&old_id);
  close(peer);
  ASSERT_TRUE(RunUntil([&] { return record_.closes == 1; }));
  EXPECT_EQ(data_->sessions()->count(), 0);
  // The lowest free descriptors are handed out again, so the new session reuses the socket
  // number of the old one.
  network::SessionId new_id;
  const int peer2 = Connect(&new_id);
  ASSERT_EQ(network::SessionSocket(new_id), network::SessionSocket(old_id));
  EXPECT_EQ(network::SessionGeneration(new_id), network::SessionGeneration(old_id) + 1);
  // A list still naming the old session is refused; the new session gets only its own.
  ASSERT_EQ(data_->Post(ListWith(old_id, {Frame("stale")})), 0);
  ASSERT_EQ(data_->Post(ListWith(new_id, {Frame("fresh")})), 0);
  EXPECT_EQ(ReadPeer(peer2, Frame("fresh").size()), Frame("fresh"));
  char extra;
  EXPECT_LT(recv(peer2, &extra, 1, MSG_DONTWAIT), 0);
  close(peer2);
}

TEST_F(EventLoop, RingGrowsUnderManyPostsAndEverythingArrivesInOrderWithOneWakeUp) {
  network::SessionId id;
  const int peer = Connect(&id);
  const uint64_t wakeups_before = data_->notify()->wakeups_sent();
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    const std::string f = Frame("m" + std::to_string(i));
    expected += f;
    ASSERT_EQ(data_->Post(ListWith(id, {f})), 0);
  }
  EXPECT_EQ(data_->notify()->Count(), 1500u);
  EXPECT_EQ(data_->notify()->wakeups_sent() - wakeups_before, 1u);
  EXPECT_EQ(ReadPeer(peer, expected.size()), expected);
  EXPECT_EQ(data_->notify()->Count(), 0u);
  close(peer);
}

TEST_F(EventLoop, LargeQueueSurvivesPartialWritesByteExact) {
  network::SessionId id;
  const int peer = Connect(&id);
  // A small send buffer forces many partial vectored sends.
  const int small = 4096;
  setsockopt(network::SessionSocket(id), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<std::string> bodies;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string b(static_cast<size_t>(1000 + i * 997), '\0');
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>((k * 31 + i) & 0xFF);
    bodies.push_back(b);
    expected += b;
  }
  ASSERT_EQ(data_->Post(ListWith(id, bodies)), 0);
  EXPECT_EQ(ReadPeer(peer, expected.size()), expected);
  EXPECT_TRUE(Find(id)->send_queue().empty());
  EXPECT_EQ(Find(id)->written_offset(), 0u);
  close(peer);
}

TEST_F(EventLoop, EmptyMessagesAndInvalidIdsAreDropped) {
  network::SessionId id;
  const int peer = Connect(&id);
  ASSERT_EQ(data_->Post(ListWith(network::kInvalidSessionId, {"lost"})), 0);
  ASSERT_EQ(data_->Post(ListWith(id, {"", "kept"})), 0);
  EXPECT_EQ(ReadPeer(peer, 4), "kept");
  close(peer);
}

// Accepts at most the next cap of bytes per send; records what it was given.
class LimitedChannel : public network::Channel {
 public:
  int SetFd(int) override { return 0; }
  int Read(network::Session *) override { return -EAGAIN; }
  int WriteV(const struct iovec *iov, int count) override {
    gathered.push_back(count);
    size_t cap = caps.empty() ? SIZE_MAX : caps.front();
    if (!caps.empty()) caps.erase(caps.begin());
    if (cap == 0) return -EAGAIN;
    size_t sent = 0;
    for (int i = 0; i < count && sent < cap; ++i) {
      size_t n = std::min(iov[i].iov_len, cap - sent);
      out.append(static_cast<const char *>(iov[i].iov_base), n);
      sent += n;
    }
    return static_cast<int>(sent);
  }
  std::vector<size_t> caps;
  std::vector<int> gathered;
  std::string out;
};

TEST_F(EventLoop, GatherWriteKeepsTheOffsetOfAPartlySentMessage) {
  network::Session session(network::MakeSessionId(7, 0), -1);
  session.set_owner(data_.get());
  std::string all;
  for (int i = 0; i < 9; ++i) {
    auto *m = new network::Message(session.id());
    std::string b(10, static_cast<char>('0' + i));
    m->payload()->Append(b.data(), 10);
    session.send_queue().push_back(m);
    all += b;
  }
  LimitedChannel ch;
  // First send: the eight oldest messages at most, 3 bytes short of all of them.
  ch.caps = {77, 0, 100, 100};
  EXPECT_EQ(ch.WriteQueued(&session), 77);
  EXPECT_EQ(ch.gathered.back(), 8);
  ASSERT_EQ(session.send_queue().size(), 2u);
  EXPECT_EQ(session.written_offset(), 7u);
  // Would block: nothing moves.
  EXPECT_EQ(ch.WriteQueued(&session), 0);
  EXPECT_EQ(session.written_offset(), 7u);
  // The next send starts exactly at the unsent tail of the eighth message.
  EXPECT_EQ(ch.WriteQueued(&session), 13);
  EXPECT_TRUE(session.send_queue().empty());
  EXPECT_EQ(session.written_offset(), 0u);
  EXPECT_EQ(ch.out, all);
  session.set_owner(nullptr);
}

// A request thread's send: what goes out at once, what is left queued for the loop, and
// that the loop's next write completes the frames exactly once and in order.
TEST_F(EventLoop, DirectSendWritesAtOnceOrLeavesTheRestQueued) {
  struct Case {
    const char *name;
    bool write_now;            // the session is connected
    std::vector<size_t> caps;  // what the socket takes on a direct write
    bool queued_before;        // a frame already waits in the queue
    int result;
    size_t direct;  // bytes of the frame written at once
  };
  const std::string frame = Frame(std::string(50, 'f'));
  const std::vector<Case> cases = {
      {"all taken", true, {}, false, 1, frame.size()},
      {"three bytes short", true, {frame.size() - 3}, false, 0, frame.size() - 3},
      {"would block", true, {0}, false, 0, 0},
      {"an earlier frame waits", true, {}, true, 0, 0},
      {"not connected yet", false, {}, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    network::Session session(network::MakeSessionId(7, 0), -1);
    session.set_owner(data_.get());
    auto *ch = new LimitedChannel();
    session.set_channel(ch);
    const std::string earlier = c.queued_before ? Frame("earlier") : "";
    if (c.queued_before) {
      auto *m = new network::Message(session.id());
      m->payload()->Append(earlier.data(), static_cast<int>(earlier.size()));
      session.send_queue().push_back(m);
    }
    ch->caps = c.caps;
    EXPECT_EQ(network::SendNowOrQueue(&session, frame.data(), static_cast<int>(frame.size()),
                                      c.write_now),
              c.result);
    EXPECT_EQ(ch->out, frame.substr(0, c.direct));
    // Nothing is written past a waiting frame, nor before the session is connected.
    EXPECT_EQ(ch->gathered.empty(), c.queued_before || !c.write_now);
    EXPECT_EQ(session.written_offset(), 0u);
    ch->WriteQueued(&session);
    EXPECT_EQ(ch->out, earlier.empty() ? frame : earlier + frame);
    EXPECT_TRUE(session.send_queue().empty());
    session.set_owner(nullptr);
  }
}

TEST_F(EventLoop, DirectSendLargerThanTheSocketBufferIsFinishedByTheLoop) {
  network::SessionId id;
  const int peer = Connect(&id);
  const int small = 4096;
  setsockopt(network::SessionSocket(id), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string body(300000, '\0');
  for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
  const std::string frame = Frame(body);
  network::Session *session = Find(id);
  ASSERT_EQ(network::SendNowOrQueue(session, frame.data(), static_cast<int>(frame.size()), true),
            0);
  // Part went out at once; the rest waits in the queue.
  ASSERT_EQ(session->send_queue().size(), 1u);
  EXPECT_LT(session->send_queue().front()->Length(), frame.size());
  // The empty list a request thread posts to wake the loop for the rest.
  ASSERT_EQ(data_->Post(new network::MessageList(id)), 0);
  EXPECT_EQ(ReadPeer(peer, frame.size()), frame);
  EXPECT_TRUE(Find(id)->send_queue().empty());
  EXPECT_EQ(Find(id)->written_offset(), 0u);
  close(peer);
}

// A step of the loop run on another thread is caught where it happens instead of racing the
// loop over the session's events.
TEST_F(EventLoop, StepsOffTheLoopThreadAreCaught) {
  network::SessionId id;
  const int peer = Connect(&id);
  network::Session *session = Find(id);
  ASSERT_NE(session, nullptr);
  bool elsewhere = true;
  std::thread([&] { elsewhere = data_->IsInLoopThread(); }).join();
  EXPECT_TRUE(data_->IsInLoopThread());
  EXPECT_FALSE(elsewhere);
#ifndef NDEBUG  // without assertions such a call is only logged
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      std::thread([&] { network::ArmSessionEvents(session, network::kArmWrite, -1); }).join(),
      "off the loop thread");
  EXPECT_DEATH(std::thread([&] { network::StartWriting(session); }).join(), "off the loop thread");
#endif
  close(peer);
}

}  // namespace
