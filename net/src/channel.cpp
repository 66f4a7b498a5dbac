/*
 * WriteQueued gathers the payloads of up to kMaxGather queued messages into iovecs and sends them
 * through the subclass's WriteV. It then pops every fully sent message to the completion handler
 * and keeps the partial count in the session's written offset. DefaultChannel::Read reserves up to
 * kReadSpace bytes in the session's input evbuffer, reads the socket into that space with readv,
 * and commits only the bytes filled.
 */
#include "channel.h"

#include <event2/buffer.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "connect_event_data.h"
#include "logger.h"
#include "os_socket.h"
#include "session.h"
#include "socket_helper.h"

namespace network {

int Channel::WriteQueued(Session *session) {
  auto &queue = session->send_queue();
  struct iovec iov[kMaxGather];
  int count = 0;
  for (Message *m : queue) {
    if (count == kMaxGather) break;
    uint8_t *data = m->payload()->Pullup();
    size_t len = m->Length();
    // Only the front message can be partly sent, so only its data skips the bytes already written.
    if (count == 0) {
      data += session->written_offset();
      len -= session->written_offset();
    }
    iov[count].iov_base = data;
    iov[count].iov_len = len;
    ++count;
  }
  if (count == 0) return 0;
  int n = WriteV(iov, count);
  if (n < 1) {
    // A send of 0 bytes is treated as EIO.
    const int e = n < 0 ? -n : EIO;
    LOG_WARN(" writev errno:  %d, %s", e, SocketErrorText(e));
    if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK) return 0;
    return -e;
  }
  // t counts from the start of the front message. For example, offset 10, n = 100 and messages of
  // 50 and 80 bytes give t = 110; the first message is popped, and 60 is kept as the new offset.
  size_t t = static_cast<size_t>(n) + session->written_offset();
  while (!queue.empty() && t >= queue.front()->Length()) {
    Message *m = queue.front();
    t -= m->Length();
    queue.erase(queue.begin());
    m->set_sent(true);
    session->owner()->completion_handler()->OnComplete(m);
  }
  session->set_written_offset(t);
  return n;
}

int DefaultChannel::Read(Session *session) {
  // evbuffer_read takes at most 4 KiB a call; reading into reserved space takes a whole
  // reply of tens of kilobytes in one call and keeps it in one piece for the decoder.
  evbuffer *buf = session->input()->raw();
  evbuffer_iovec space[2];
  // libevent may split the reserved space over up to two extents.
  const int count = evbuffer_reserve_space(buf, kReadSpace, space, 2);
  if (count < 1) return -ENOMEM;
  iovec iov[2];
  for (int i = 0; i < count; ++i) iov[i] = {space[i].iov_base, space[i].iov_len};
  const ssize_t n = readv(fd_, iov, count);
  // On n == 0 (end of stream), the loop below commits nothing and the function returns 0.
  if (n < 0) return -errno;
  // Hand back exactly what the read filled.
  size_t left = static_cast<size_t>(n);
  int used = 0;
  // Trims the extents to what readv filled. For example, extents of 40 KiB and 24 KiB with n = 50
  // KiB keep 40 KiB and 10 KiB, with used = 2.
  for (; used < count && left > 0; ++used) {
    if (space[used].iov_len > left) space[used].iov_len = left;
    left -= space[used].iov_len;
  }
  evbuffer_commit_space(buf, space, used);
  return static_cast<int>(n);
}

int DefaultChannel::WriteV(const struct iovec *iov, int count) {
  ssize_t n = os_socket_writev(fd_, iov, count);
  if (n <= 0) {
    const int e = errno;
    // An errno of 0 is reported as -EIO, so a failure is never returned as 0 ("would block").
    return e == 0 ? -EIO : -e;
  }
  return static_cast<int>(n);
}

}  // namespace network
