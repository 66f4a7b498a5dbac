// A byte buffer over one libevent evbuffer, owned.
#pragma once

#include <cstddef>
#include <cstdint>

struct evbuffer;

namespace network {

// Used by one thread at a time (the loop thread once a session owns it).
class Buffer {
 public:
  Buffer();
  ~Buffer();
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;

  // Appends `count` bytes; a count of 0 or less takes the length of the zero-terminated
  // text at `data`. 0 or -1.
  int Append(const void *data, int count);
  // Makes every byte contiguous and gives their start (null when empty).
  uint8_t *Pullup();
  size_t Length() const;
  // Moves up to `n` bytes out into `out`; gives the count moved, -1 on failure.
  int Remove(void *out, size_t n);
  // Copies up to `n` bytes without removing them; the count copied, -1 on failure.
  int Copyout(void *out, size_t n) const;
  // Moves the first `n` bytes to the end of `to`, handing over whole blocks of memory where
  // it can instead of copying them; the count moved, -1 on failure.
  int MoveTo(Buffer *to, size_t n);
  // Drops the first `n` bytes; 0 or -1.
  int Drain(size_t n);
  void DrainAll();

  evbuffer *raw() { return buf_; }

 private:
  evbuffer *buf_;
};

}  // namespace network
