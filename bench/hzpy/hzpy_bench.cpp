// Loading the full generated hzpy.dat (about 50,000 readings of 41,000 characters), next to a
// bare read of the same file in the same run. The summary after the run gives the load's time
// as a multiple of the bare read's (target: at most 5x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/median.h"
#include "chardata/uHZ_PY.h"
#include "platform/fs/whole_file.h"

namespace {

const std::string kPath = std::string(MORVIK_DATA_DIR) + "/morvik6/zi/hzpy.dat";

// The file read whole into memory, as the loader reads it, and nothing else.
void BM_BareRead(benchmark::State &state) {
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    if (platform::ReadWholeFile(kPath, chardata::kPinyinMaxFileSize, bytes) !=
        platform::ReadResult::kOk) {
      state.SkipWithError("hzpy.dat cannot be read");
      break;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMicrosecond);

// The load: file read, header and checksum check, records, syllables, bitmap, reading lists
// and letter index.
void BM_LoadFromFile(benchmark::State &state) {
  chardata::THZPY table("/nonexistent/hzpy.dat", false);
  for (auto _ : state) {
    if (!table.LoadFromFile(kPath, false)) state.SkipWithError("hzpy.dat does not load");
    benchmark::DoNotOptimize(table.ItemCount());
  }
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMicrosecond);

// What a program start pays: construction, load and the built-in exception import.
void BM_ConstructAndLoad(benchmark::State &state) {
  for (auto _ : state) {
    chardata::THZPY table(kPath, false);
    if (table.ItemCount() == 0) state.SkipWithError("hzpy.dat does not load");
    benchmark::DoNotOptimize(table.ExceptionSlotCount());
  }
}
BENCHMARK(BM_ConstructAndLoad)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_ParsePinyinFile)->Unit(benchmark::kMicrosecond);

// The load and the bare read taking turns in short bursts, each timed on its own, so that a
// change of machine load during the run weighs on both sides alike; their medians go to the
// summary.
struct Medians {
  double load_us = 0;
  double bare_us = 0;
  size_t samples = 0;
};
Medians g_side_by_side;

void BM_LoadAndBareReadInTurns(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBurst = 4;
  chardata::THZPY table("/nonexistent/hzpy.dat", false);
  std::vector<double> load_us;
  std::vector<double> bare_us;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      const auto t0 = Clock::now();
      std::vector<uint8_t> bytes;
      if (platform::ReadWholeFile(kPath, chardata::kPinyinMaxFileSize, bytes) !=
          platform::ReadResult::kOk) {
        state.SkipWithError("hzpy.dat cannot be read");
        return;
      }
      benchmark::DoNotOptimize(bytes.data());
      bare_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    for (int i = 0; i < kBurst; ++i) {
      const auto t0 = Clock::now();
      if (!table.LoadFromFile(kPath, false)) {
        state.SkipWithError("hzpy.dat does not load");
        return;
      }
      benchmark::DoNotOptimize(table.ItemCount());
      load_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  g_side_by_side.samples = load_us.size();
  g_side_by_side.load_us = Median(load_us);
  g_side_by_side.bare_us = Median(bare_us);
  state.counters["load_median_us"] = g_side_by_side.load_us;
  state.counters["bare_median_us"] = g_side_by_side.bare_us;
}
BENCHMARK(BM_LoadAndBareReadInTurns)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The usual table, and each benchmark's time remembered for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_us_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintSummary() const {
    auto load = times_us_.find("BM_LoadFromFile");
    auto bare = times_us_.find("BM_BareRead");
    if (load == times_us_.end() || bare == times_us_.end()) return;
    printf("\nhzpy.dat: load %.1f us | bare read %.1f us | ratio %.2fx (target at most 5x)\n",
           load->second, bare->second, load->second / bare->second);
    if (g_side_by_side.bare_us > 0) {
      printf(
          "hzpy.dat in turns (%zu each, medians): load %.1f us | bare read %.1f us | ratio "
          "%.2fx (target at most 5x)\n",
          g_side_by_side.samples, g_side_by_side.load_us, g_side_by_side.bare_us,
          g_side_by_side.load_us / g_side_by_side.bare_us);
    }
  }

 private:
  std::map<std::string, double> times_us_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
