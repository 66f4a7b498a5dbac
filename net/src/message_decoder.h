// Frame decoders. The wire frame is a 4-byte big-endian length L followed by L bytes of
// body, back to back in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffer.h"

namespace network {

class Buffer;

// Bodies above this are refused: the connection is dropped instead of buffering them.
constexpr uint64_t kMaxFrameLength = 64ull * 1024 * 1024;

// Runs on the loop thread of the session that owns it.
class MessageDecoder {
 public:
  virtual ~MessageDecoder() = default;
  // 0 when one frame has been taken out of `input` and is held by the decoder, 1 when more
  // bytes are needed, -1 on an error (the connection must be dropped).
  virtual int Decode(Buffer *input) = 0;
  // The body of the frame last taken and its length.
  virtual const uint8_t *FrameData() const = 0;
  virtual size_t FrameLength() const = 0;
  // Frees the body once the handler is done with it.
  virtual void ReleaseFrame() = 0;
};

class DefaultMessageDecoder : public MessageDecoder {
 public:
  int Decode(Buffer *input) override;
  const uint8_t *FrameData() const override { return data_; }
  size_t FrameLength() const override { return length_; }
  void ReleaseFrame() override;

 private:
  // The body, moved over from the input: a body that came in one read keeps the memory it
  // was read into, so it is neither copied nor zeroed before the handler sees it.
  Buffer body_;
  const uint8_t *data_ = nullptr;
  size_t length_ = 0;
};

}  // namespace network
