// One result line of the service (OnEngineResult: the speaker-name lookup, the line built and
// written to the result pipe) with a speaker-name file of nearly the 1 MiB limit, next to
// the same line with a file of three names. The summary gives the large file's time as a
// multiple of the small file's (target: at most 1.2x): a line costs no parse of the file.
//
// The speaker-name file is a link that is pointed at one file or the other, so that each
// switch is one change of the file the service sees; the first line after a switch, which
// reads the file, is not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/median.h"
#include "platform/text/text_codec.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceDevices.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDevice = 1;
constexpr uint16_t kSpeaker = 0x00AB;  // named near the end of the large file
constexpr size_t kLargeSize = (size_t{1} << 20) - 16;
const char kText[] = R"({"begin_time":0,"end_time":-1,"sentence_id":3,"status_code":1,)"
                     R"("text":"第3句 语音 1.28 秒"})";

struct Files {
  std::string folder;
  std::string speakers;  // the service's speaker-name file: a link to one of the two below
  std::string small;
  std::string large;
};
Files g_files;

void Write(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Points the speaker-name file at `target`, replacing the link in one step.
void PointAt(const std::string &target) {
  const std::string next = g_files.speakers + ".next";
  fs::remove(next);
  fs::create_symlink(target, next);
  fs::rename(next, g_files.speakers);
}

// A settings folder of our own, made before anything asks for the service's settings.
void SetUp() {
  char pattern[] = "/tmp/settings_bench.XXXXXX";
  g_files.folder = mkdtemp(pattern);
  setenv("XDG_DOCUMENTS_DIR", g_files.folder.c_str(), 1);
  fs::create_directories(g_files.folder + "/Kelvox");
  g_files.speakers = TheRouteConfig().speaker_name_path;
  g_files.small = g_files.folder + "/small.ini";
  g_files.large = g_files.folder + "/large.ini";
  Write(g_files.small, platform::Utf8ToCp936("[单麦多人设置]\r\n0001=李四\r\n00AB=张三\r\n0002="
                                             "王五\r\n"));
  std::string large = platform::Utf8ToCp936("[单麦多人设置]\r\n");
  char line[32];
  for (unsigned id = 0x1000; large.size() < kLargeSize - 64; ++id) {
    std::snprintf(line, sizeof line, "%04X=Speaker%04X\r\n", id, id);
    large += line;
  }
  large += platform::Utf8ToCp936("00AB=张三\r\n");
  large += std::string(kLargeSize - large.size(), ' ');
  Write(g_files.large, large);
  PointAt(g_files.small);

  ASR::DeviceTable &table = ASR::Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  table.deviceMap.emplace(kDevice, ASR::MakeDeviceInfo(1, "Mic", "R", "", ""));
  ASR::TheResultPipe().SetHandle(::open("/dev/null", O_WRONLY | O_CLOEXEC));
}

// The service prints every line it writes; those prints go to /dev/null while lines are
// timed, as the benchmark's own report needs the real standard output.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

void ResultLine() {
  ASR::OnEngineResult(kDevice, 100, kSpeaker, "/srv/Sound/AddInSound/x-R.mp3", kText,
                      sizeof kText - 1);
}

// Points the file at `target` and writes the first line, which reads it, untimed.
void Switch(const std::string &target) {
  PointAt(target);
  ResultLine();
}

using Clock = std::chrono::steady_clock;

// Mean time of one line in each benchmark's last run, for the summary.
double g_small_us = 0;
double g_large_us = 0;

void TimeLines(benchmark::State &state, const std::string &file, double *mean_us) {
  QuietStdout quiet;
  Switch(file);
  const auto t0 = Clock::now();
  for (auto _ : state) ResultLine();
  *mean_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() /
             static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ResultLineSmallSpeakerFile(benchmark::State &state) {
  TimeLines(state, g_files.small, &g_small_us);
}
BENCHMARK(BM_ResultLineSmallSpeakerFile)->Unit(benchmark::kMicrosecond);

void BM_ResultLineLargeSpeakerFile(benchmark::State &state) {
  TimeLines(state, g_files.large, &g_large_us);
}
BENCHMARK(BM_ResultLineLargeSpeakerFile)->Unit(benchmark::kMicrosecond);

// Both files taking turns in bursts, each burst timed on its own, so that a change of the
// machine's load during the run weighs on both sides alike; the medians go to the summary.
struct Medians {
  double large_us = 0;
  double small_us = 0;
  size_t bursts = 0;
};
Medians g_turns;

void BM_ResultLinesInTurns(benchmark::State &state) {
  constexpr int kBurst = 200;
  QuietStdout quiet;
  std::vector<double> small_us;
  std::vector<double> large_us;
  const auto burst = [&](const std::string &file, std::vector<double> &out) {
    Switch(file);
    const auto t0 = Clock::now();
    for (int i = 0; i < kBurst; ++i) ResultLine();
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kBurst);
  };
  for (auto _ : state) {
    burst(g_files.small, small_us);
    burst(g_files.large, large_us);
  }
  g_turns.bursts = small_us.size();
  g_turns.small_us = Median(small_us);
  g_turns.large_us = Median(large_us);
  state.counters["small_median_us"] = g_turns.small_us;
  state.counters["large_median_us"] = g_turns.large_us;
}
BENCHMARK(BM_ResultLinesInTurns)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PrintSummary() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  if (g_small_us > 0 && g_large_us > 0) {
    std::printf(
        "result line: 1 MiB speaker file %.2f us | small speaker file %.2f us | ratio %.2fx "
        "(target at most 1.2x)\n",
        g_large_us, g_small_us, g_large_us / g_small_us);
  }
  if (g_turns.small_us > 0) {
    std::printf(
        "result line in turns (%zu bursts each, medians): 1 MiB speaker file %.2f us | small "
        "speaker file %.2f us | ratio %.2fx (target at most 1.2x)\n",
        g_turns.bursts, g_turns.large_us, g_turns.small_us, g_turns.large_us / g_turns.small_us);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SetUp();
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_files.folder, ignored);
  return 0;
}
