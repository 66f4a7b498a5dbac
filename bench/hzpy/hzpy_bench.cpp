// Loading the full generated hzpy.dat (about 50,000 readings of 41,000 characters).
#include <benchmark/benchmark.h>

#include <string>

#include "chardata/uHZ_PY.h"
#include "platform/fs/whole_file.h"

namespace {

const std::string kPath = std::string(MORVIK_DATA_DIR) + "/morvik6/zi/hzpy.dat";

// File read, header and checksum check, records, syllables, bitmap and reading lists.
void BM_LoadFromFile(benchmark::State &state) {
  chardata::THZPY table("/nonexistent/hzpy.dat", false);
  for (auto _ : state) {
    if (!table.LoadFromFile(kPath, false)) state.SkipWithError("hzpy.dat does not load");
    benchmark::DoNotOptimize(table.ItemCount());
  }
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

// What a program start pays: construction, load and the built-in exception import.
void BM_ConstructAndLoad(benchmark::State &state) {
  for (auto _ : state) {
    chardata::THZPY table(kPath, false);
    if (table.ItemCount() == 0) state.SkipWithError("hzpy.dat does not load");
    benchmark::DoNotOptimize(table.ExceptionSlotCount());
  }
}
BENCHMARK(BM_ConstructAndLoad)->Unit(benchmark::kMillisecond);

// Parsing alone, from bytes already in memory.
void BM_ParsePinyinFile(benchmark::State &state) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(kPath, size_t{16} << 20, bytes) != platform::ReadResult::kOk) {
    state.SkipWithError("hzpy.dat cannot be read");
  }
  for (auto _ : state) {
    chardata::PinyinFileContent content;
    std::string why;
    if (!chardata::ParsePinyinFile(bytes, false, content, why)) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(content.Items.data());
  }
}
BENCHMARK(BM_ParsePinyinFile)->Unit(benchmark::kMillisecond);

}  // namespace
