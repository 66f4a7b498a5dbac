/*
 * Cuts one length-prefixed frame at a time out of the input and holds its body until ReleaseFrame
 * or the next successful Decode.
 */
#include "message_decoder.h"

#include "buffer.h"
#include "logger.h"

namespace network {

int DefaultMessageDecoder::Decode(Buffer *input) {
  const size_t have = input->Length();
  if (have < 4) return 1;
  uint8_t head[4];
  if (input->Copyout(head, 4) != 4) return -1;
  const uint64_t len = (uint64_t{head[0]} << 24) | (uint64_t{head[1]} << 16) |
                       (uint64_t{head[2]} << 8) | uint64_t{head[3]};
  // The limit is checked before waiting for the body, so an oversized length fails at once.
  if (len > kMaxFrameLength) {
    LOG_ERROR("frame length %llu above limit %llu, refused", static_cast<unsigned long long>(len),
              static_cast<unsigned long long>(kMaxFrameLength));
    return -1;
  }
  // Header bytes 00 00 01 00 give len 256, so 260 bytes must be present; the header is drained
  // only after that.
  if (uint64_t{have} < len + 4) return 1;
  ReleaseFrame();
  input->Drain(4);
  static const uint8_t kEmpty = 0;
  // An empty body points at a static byte so FrameData is not null; ReleaseFrame has already set
  // the length to 0.
  if (len == 0) {
    data_ = &kEmpty;
    return 0;
  }
  const int got = input->MoveTo(&body_, len);
  data_ = got >= 0 && static_cast<uint64_t>(got) == len ? body_.Pullup() : nullptr;
  if (data_ == nullptr) {
    LOG_ERROR("error copy_remove(%d)", got);
    ReleaseFrame();
    return -1;
  }
  length_ = len;
  return 0;
}

void DefaultMessageDecoder::ReleaseFrame() {
  body_.DrainAll();
  data_ = nullptr;
  length_ = 0;
}

}  // namespace network
