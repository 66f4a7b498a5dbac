// Feeds arbitrary bytes to the frame decoder in chunks and compares what it takes out with
// a straightforward parse of the whole input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "buffer.h"
#include "message_decoder.h"

namespace {

// The first input byte picks a chunk size from 1 to 16; ParseWhole reads the remaining bytes in
// one pass as frames, each a 4-byte big-endian length followed by that many bytes. The same bytes
// then go to a Buffer one chunk at a time, and the decoder is drained after each chunk. Any
// difference in the frames taken out, or in whether the input was refused, aborts the run.
struct Expected {
  std::vector<std::string> frames;
  bool refused = false;
};

Expected ParseWhole(const uint8_t *p, size_t n) {
  Expected e;
  size_t at = 0;
  while (n - at >= 4) {
    const uint64_t len = (uint64_t{p[at]} << 24) | (uint64_t{p[at + 1]} << 16) |
                         (uint64_t{p[at + 2]} << 8) | uint64_t{p[at + 3]};
    if (len > network::kMaxFrameLength) {
      e.refused = true;
      break;
    }
    // Written as a subtraction so that at + 4 + len cannot overflow.
    if (n - at - 4 < len) break;
    e.frames.emplace_back(reinterpret_cast<const char *>(p + at + 4), len);
    at += 4 + len;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // For example, a first byte of 20 gives chunks of 1 + 20 % 16 = 5 bytes.
  const size_t chunk = 1 + data[0] % 16;
  const uint8_t *p = data + 1;
  const size_t n = size - 1;
  const Expected want = ParseWhole(p, n);

  network::Buffer in;
  network::DefaultMessageDecoder decoder;
  std::vector<std::string> got;
  bool refused = false;
  for (size_t at = 0; at < n && !refused; at += chunk) {
    const size_t len = n - at < chunk ? n - at : chunk;
    in.Append(p + at, static_cast<int>(len));
    for (;;) {
      const int r = decoder.Decode(&in);
      if (r == 1) break;
      if (r < 0) {
        refused = true;
        break;
      }
      // Decode gives 1 for "need more bytes", a negative value for a refusal and 0 for a complete
      // frame; any other value aborts.
      if (r != 0) abort();
      got.emplace_back(reinterpret_cast<const char *>(decoder.FrameData()), decoder.FrameLength());
      decoder.ReleaseFrame();
    }
  }
  if (got != want.frames || refused != want.refused) abort();
  return 0;
}
