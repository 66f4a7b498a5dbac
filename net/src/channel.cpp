#include "channel.h"

#include <event2/buffer.h>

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
    const int e = n < 0 ? -n : EIO;
    LOG_WARN(" writev errno:  %d, %s", e, SocketErrorText(e));
    if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK) return 0;
    return -e;
  }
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
  int n = evbuffer_read(session->input()->raw(), fd_, -1);
  if (n < 0) return -errno;
  return n;
}

int DefaultChannel::WriteV(const struct iovec *iov, int count) {
  ssize_t n = os_socket_writev(fd_, iov, count);
  if (n <= 0) {
    const int e = errno;
    return e == 0 ? -EIO : -e;
  }
  return static_cast<int>(n);
}

}  // namespace network
