// Fuzz target of the font file reader: any bytes as a font file. The reader takes a path,
// so the input goes into an in-memory file opened through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lookup/uOpenTypeFont.h"

namespace {

int MemoryFile() {
  static const int fd = ::memfd_create("font_reader_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const int fd = MemoryFile();
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return 0;
    done += static_cast<std::size_t>(n);
  }
  try {
    lookup::TOpenTypeFontFile font("/proc/self/fd/" + std::to_string(fd));
    lookup::TRanges_cmap ranges;
    for (int i = 0; i < font.FontCount(); ++i) font.ReadCMapRanges(i, ranges);
    for (const lookup::TItem_FontName &f : font.GetFontNames()) {
      lookup::TCMap_SingleOTF info;
      font.GetFontInfo(f.Names.front(), info);
      for (const lookup::TRange_cmap &r : info.Ranges) {
        if (r.First > r.Last) __builtin_trap();
      }
    }
  } catch (const lookup::EFontFileError &) {
  }
  return 0;
}
