// Fuzzes the polyphone-exception import: the input is the content of a SyExEx.txt (any
// encoding), imported into a small table of polyphones inside and beyond the BMP.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chardata/uHZ_PY.h"

namespace {

using namespace chardata;

// The scratch file's path: empty until the first input creates the file, then reused for every
// input and unlinked at exit.
std::string g_path;

void RemoveFile() {
  unlink(g_path.c_str());
}

// Built once and kept across inputs, so each import runs on the table as earlier imports left it.
THZPY &Table() {
  static THZPY *table = [] {
    auto *t = new THZPY("/nonexistent/hzpy.dat", false);
    t->ResetToBuiltin();
    const struct {
      uint32_t cp;
      const char *spelling;
    } readings[] = {{0x4E50, "le"},   {0x4E50, "yue"},  {0x884C, "xing"}, {0x884C, "hang"},
                    {0x4E48, "me"},   {0x4E48, "mo"},   {0x20000, "he"},  {0x20000, "ke"},
                    {0x20001, "qiu"}, {0x20001, "hua"}, {0x2A6D6, "a"},   {0x2A6D6, "e"},
                    {0x4E50, "lao"},  {0x4E50, "luo"},  {0x4E50, "yao"},  {0x4E50, "li"},
                    {0x4E50, "la"},   {0x97F3, "yin"},  {0x5FEB, "kuai"}};
    // Each spelling is split into initial and final and added with tone bit 4; 0x4E50 ends up with
    // seven readings.
    for (const auto &r : readings) {
      int ini = 0, fin = 0, state = 0;
      SplitSpelling(r.spelling, ini, fin);
      TPinyinItem item;
      item.CodePoint = r.cp;
      item.Reading = MakeReadingWord(ini, fin, ToneBit(4));
      t->AddItem(item, state);
    }
    return t;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // mkstemp only reserves a unique name here; fopen with "wb" truncates the file for each input.
  if (g_path.empty()) {
    char name[] = "/tmp/syexex_fuzz.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    g_path = name;
    std::atexit(RemoveFile);
  }
  FILE *f = std::fopen(g_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // An empty input leaves an empty file, which is still imported.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  THZPY &table = Table();
  table.ImportExceptionsFromFile(g_path);
  // Every slot stays within its character's readings.
  for (uint32_t cp : {0x4E50u, 0x884Cu, 0x4E48u, 0x20000u, 0x20001u, 0x2A6D6u}) {
    const TExceptionSlot *slot = table.ExceptionSlot(cp);
    if (slot == nullptr) continue;
    // Bits 1 through ReadingCount; bit 0 is never allowed. With two readings: (1 << 3) - 1 = 7,
    // and 7 & ~1 = 6, so bits 1 and 2.
    unsigned allowed = ((1u << (table.ReadingCount(cp) + 1)) - 1) & ~1u;
    if (slot->ReadingCount != table.ReadingCount(cp) || (slot->EntrySet & ~allowed) ||
        (slot->ASet & ~slot->EntrySet) || (slot->XSet & ~slot->ASet)) {
      __builtin_trap();
    }
    // Word list r belongs to reading bit r + 1, so it may exist only when that bit is in EntrySet.
    for (int r = 0; r < 7; ++r) {
      if (slot->WordLists[r] && !(slot->EntrySet & (1u << (r + 1)))) __builtin_trap();
    }
  }
  return 0;
}
