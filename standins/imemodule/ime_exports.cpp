// The module's two exports. Nothing thrown inside crosses the C boundary: a failure ends
// the call with whatever was drawn so far and a message on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "standins/imemodule/default_config.h"
#include "standins/imemodule/demo_painter.h"
#include "standins/imemodule/ime_record.h"
#include "standins/imemodule/morvik6ime.h"

namespace morvik6ime {
namespace {

void Complain(const std::string &message) {
  std::fprintf(stderr, "morvik6ime: %s\n", message.c_str());
}

bool WriteAll(int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the dump file with the record and the three flags, through a temporary file in
// the same folder, so a reader never sees half a dump.
void WriteDump(const std::string &path, const unsigned char *record, int32_t expand,
               int32_t vertical, int32_t guides) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Complain(path + ": cannot write the demo dump: " + std::strerror(errno));
    return;
  }
  unsigned char flags[12];
  const int32_t values[3] = {expand, vertical, guides};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) {
      flags[4 * i + b] = static_cast<unsigned char>(static_cast<uint32_t>(values[i]) >> (8 * b));
    }
  }
  const bool ok = WriteAll(fd, record, kRecordSize) && WriteAll(fd, flags, sizeof flags) &&
                  ::fchmod(fd, 0644) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    Complain(path + ": cannot write the demo dump: " + std::strerror(errno));
    ::unlink(temp.c_str());
  }
}

}  // namespace
}  // namespace morvik6ime

extern "C" MORVIK_IME_API void LoadConfig(void *record) {
  using namespace morvik6ime;
  if (record == nullptr) return;
  try {
    unsigned char *bytes = static_cast<unsigned char *>(record);
    const char *file = std::getenv("MORVIK_IMCONFIG");
    if (file == nullptr || *file == '\0') {
      FillDefaultConfig(bytes);
      return;
    }
    std::string error;
    if (!LoadRecordFile(file, bytes, error)) Complain(error + "; the record is left as it was");
  } catch (const std::exception &e) {
    Complain(std::string("LoadConfig failed: ") + e.what());
  }
}

extern "C" MORVIK_IME_API void PaintDemoWindow(void *record, MorvikImeSurface *status,
                                               MorvikImeSurface *composition, int32_t *statusWidth,
                                               int32_t *statusHeight, int32_t *compositionWidth,
                                               int32_t *compositionHeight, int32_t expand,
                                               int32_t vertical, int32_t guides) {
  using namespace morvik6ime;
  if (record == nullptr) return;
  try {
    unsigned char *bytes = static_cast<unsigned char *>(record);
    const char *dump = std::getenv("MORVIK_DEMO_DUMP");
    if (dump != nullptr && *dump != '\0') WriteDump(dump, bytes, expand, vertical, guides);
    const RecordView view(bytes);
    const FontCatalog fonts;
    DemoSizes sizes;
    sizes = PaintStatusBar(fonts, view, status, guides != 0, sizes);
    sizes =
        PaintComposition(fonts, view, composition, expand != 0, vertical != 0, guides != 0, sizes);
    if (statusWidth) *statusWidth = sizes.statusWidth;
    if (statusHeight) *statusHeight = sizes.statusHeight;
    if (compositionWidth) *compositionWidth = sizes.compositionWidth;
    if (compositionHeight) *compositionHeight = sizes.compositionHeight;
  } catch (const std::exception &e) {
    Complain(std::string("PaintDemoWindow failed: ") + e.what());
  }
}
