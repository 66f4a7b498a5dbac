// The module's two exports. Nothing thrown inside crosses the C boundary: a failure ends
// the call with whatever was drawn so far and a message on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <string>

#include "platform/fs/file_replacement.h"
#include "standins/imemodule/default_config.h"
#include "standins/imemodule/demo_painter.h"
#include "standins/imemodule/ime_record.h"
#include "standins/imemodule/morvik6ime.h"

namespace morvik6ime {
namespace {

void Complain(const std::string &message) {
  std::fprintf(stderr, "morvik6ime: %s\n", message.c_str());
}

// Replaces the dump file with the record and the three flags, through a temporary file in
// the same folder, so a reader never sees half a dump. Written on every paint of a preview
// and of no use after a crash, so it is not flushed to the disk.
void WriteDump(const std::string &path, const unsigned char *record, int32_t expand,
               int32_t vertical, int32_t guides) {
  unsigned char flags[12];
  const int32_t values[3] = {expand, vertical, guides};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) {
      flags[4 * i + b] = static_cast<unsigned char>(static_cast<uint32_t>(values[i]) >> (8 * b));
    }
  }
  platform::FileReplacement dump(path, platform::ReplaceOptions().WithMode(0644).WithoutDataSync());
  if (dump.Write(std::span(record, kRecordSize)) && dump.Write(std::span(flags)) && dump.Commit()) {
    return;
  }
  Complain(path + ": cannot write the demo dump: " + std::strerror(errno));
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
    const std::lock_guard<std::mutex> lock(FontCatalog::Mutex());
    const FontCatalog &fonts = FontCatalog::Current();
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
