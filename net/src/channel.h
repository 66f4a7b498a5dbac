// The channel reads and writes a session's socket. Reads run on the loop thread; writes run
// under the session's write mutex, on the loop thread or on a request thread that sends its
// frame directly (SendNowOrQueue).
#pragma once

#include <sys/uio.h>

namespace network {

class Session;

class Channel {
 public:
  // At most this many queued messages go out in one vectored send.
  static constexpr int kMaxGather = 8;
  // A read takes at most this many bytes; one that fills it may have left more behind.
  static constexpr int kReadSpace = 64 * 1024;

  virtual ~Channel() = default;
  virtual int SetFd(int fd) = 0;
  // Sends up to kMaxGather queued messages of the session in one vectored send, resuming
  // the first after the bytes of it already written. Fully sent messages leave the queue
  // for the owner's completion handler. Gives the bytes sent (> 0), 0 when the socket would
  // block, or -errno on an error. The caller holds the session's write mutex.
  virtual int WriteQueued(Session *session);
  // Reads what the socket holds, up to kReadSpace bytes, into the session's input buffer:
  // the count, 0 at end of stream, or -errno on an error (-EAGAIN when nothing is there).
  virtual int Read(Session *session) = 0;
  // One vectored send: the byte count, or -errno.
  virtual int WriteV(const struct iovec *iov, int count) = 0;
};

class DefaultChannel : public Channel {
 public:
  int SetFd(int fd) override {
    fd_ = fd;
    return 0;
  }
  int Read(Session *session) override;
  int WriteV(const struct iovec *iov, int count) override;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class ChannelFactory {
 public:
  virtual ~ChannelFactory() = default;
  virtual Channel *CreateChannel() = 0;
};

class DefaultChannelFactory : public ChannelFactory {
 public:
  Channel *CreateChannel() override { return new DefaultChannel(); }
};

}  // namespace network
