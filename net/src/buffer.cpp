/*
 * Each Buffer owns one evbuffer, and each method forwards to the matching libevent call and
 * returns its result.
 */
#include "buffer.h"

#include <event2/buffer.h>

#include <cstring>
#include <new>

namespace network {

Buffer::Buffer() : buf_(evbuffer_new()) {
  // Throwing here guarantees that every constructed Buffer holds an evbuffer, so the other methods
  // and the destructor do not check for null.
  if (buf_ == nullptr) throw std::bad_alloc();
}

Buffer::~Buffer() {
  evbuffer_free(buf_);
}

int Buffer::Append(const void *data, int count) {
  // A null data pointer with a count of 0 or less gives n = 0, which returns 0 without calling
  // evbuffer_add.
  size_t n = count > 0 ? static_cast<size_t>(count)
                       : (data != nullptr ? strlen(static_cast<const char *>(data)) : 0);
  if (n == 0) return 0;
  return evbuffer_add(buf_, data, n);
}

uint8_t *Buffer::Pullup() {
  // A size of -1 makes the whole buffer contiguous.
  return evbuffer_pullup(buf_, -1);
}

size_t Buffer::Length() const {
  return evbuffer_get_length(buf_);
}

int Buffer::Remove(void *out, size_t n) {
  return evbuffer_remove(buf_, out, n);
}

int Buffer::Copyout(void *out, size_t n) const {
  return static_cast<int>(evbuffer_copyout(buf_, out, n));
}

int Buffer::MoveTo(Buffer *to, size_t n) {
  return evbuffer_remove_buffer(buf_, to->buf_, n);
}

int Buffer::Drain(size_t n) {
  return evbuffer_drain(buf_, n);
}

void Buffer::DrainAll() {
  evbuffer_drain(buf_, evbuffer_get_length(buf_));
}

}  // namespace network
