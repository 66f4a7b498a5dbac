// The client-library engine against the stand-in recogniser (recogniser-standin --sentences,
// started here), through libQalvo_SDK.so and libTalvexProxy.so on loopback.
//
//   BM_AdapterOverBareCall: ASRVeskel::Recognize per 8 KiB chunk (the call, the result
//     fetched and turned into sentence lines in code page 936, the callback) next to the bare
//     Qalvo_RecognizeStream call on a session of its own (with the result fetched and freed
//     when one is ready, which the session needs before its next call). The two take turns
//     in bursts of 16 chunks, so a change of machine load weighs on both alike.
//   Then the streams: S adapters recognise at once, each on its own thread, with this
//     process and the stand-in held to two cores; chunks per second of wall time times
//     0.256 s is the number of real-time streams (one chunk every 256 ms) the two cores carry.
//     The CPU time of both processes per chunk gives the same figure independently of
//     other load on those cores.
//
//   veskel_bench [--streams=S] [--stream_chunks=N] [benchmark flags]
//
// S (default 16) streams of N (default 400) chunks each; --streams=0 leaves the run out.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qalvo_sdk.h"
#include "sdk/tests/server_process.h"
#include "service/CommonSrc/ASRVeskel.h"
#include "tests/support/nimbrel_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChunkBytes = 8192;
constexpr int kBurst = 16;
constexpr double kChunkSeconds = 0.256;

std::string g_home;
ServerProcess *g_server = nullptr;
std::vector<char> g_audio;  // 60 s: 0.8 s of tone, 0.7 s of silence, again and again
std::atomic<long> g_delivered{0};

int Count(int64_t, int, uint16_t, std::string, const char *, int len) {
  g_delivered += len;
  return 1;
}

void MakeAudio() {
  const int samples = 16000 * 60;
  g_audio.resize(static_cast<size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    const bool loud = i % 24000 < 12800;
    const auto v = static_cast<int16_t>(loud ? 7000 * std::sin(i * 0.19) : 0);
    g_audio[2 * i] = static_cast<char>(v & 0xFF);
    g_audio[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
}

const char *ChunkAt(size_t n) {
  const size_t chunks = g_audio.size() / kChunkBytes;
  return g_audio.data() + (n % chunks) * kChunkBytes;
}

void SetUpHome() {
  char pattern[] = "/tmp/veskel_bench.XXXXXX";
  g_home = mkdtemp(pattern);
  // Only errors are logged, to a file: the benchmark times the work, not the log.
  morvik_test::MakeNimbrelHome(g_home, PROXY_LIBRARY,
                               "[engine]\nsample_rate=16000\n[default]\nstream=3\naudio_format=6\n",
                               "ERROR", "bench.log");
  setenv("NIMBREL_HOME", g_home.c_str(), 1);
}

// One chunk on a bare session: the call, and the result fetched and freed when ready.
bool BareChunk(int session, const char *chunk) {
  int status = 0;
  if (Qalvo_RecognizeStream(session, chunk, kChunkBytes, 0, &status) != 0) return false;
  if ((status & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
    Qalvo_RecogResult *result = nullptr;
    if (Qalvo_GetRecogResult(session, &result) != 0) return false;
    Qalvo_FreeRecogResult(session, &result);
  }
  return true;
}

double g_adapter_us = 0, g_bare_us = 0;

void BM_AdapterOverBareCall(benchmark::State &state) {
  ASR::ASRVeskel adapter(g_server->address().c_str());
  if (adapter.Open(1, ASR::CHANNEL_MONO, nullptr, Count) != 1) {
    state.SkipWithError("the adapter did not open");
    return;
  }
  int session = 0;
  if (Qalvo_SessionStart("freetalk", &session) != 0) {
    state.SkipWithError("no bare session");
    return;
  }
  Clock::duration adapterTime{}, bareTime{};
  size_t n = 0, m = 0;
  long chunks = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
      if (adapter.Recognize(const_cast<char *>(ChunkAt(n++)), kChunkBytes, nullptr, nullptr) != 1) {
        state.SkipWithError("adapter chunk failed");
        return;
      }
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
      if (!BareChunk(session, ChunkAt(m++))) {
        state.SkipWithError("bare chunk failed");
        return;
      }
    }
    const auto t2 = Clock::now();
    adapterTime += t1 - t0;
    bareTime += t2 - t1;
    chunks += kBurst;
  }
  Qalvo_SessionStop(session);
  adapter.Close();
  const auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / std::max(1L, chunks);
  };
  g_adapter_us = us(adapterTime);
  g_bare_us = us(bareTime);
  state.counters["adapter_us"] = g_adapter_us;
  state.counters["bare_us"] = g_bare_us;
  state.counters["ratio"] = g_bare_us > 0 ? g_adapter_us / g_bare_us : 0;
}
BENCHMARK(BM_AdapterOverBareCall)->Unit(benchmark::kMillisecond)->MinTime(3.0);

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
  if (fields.size() < 13) return 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

bool PinToTwoCores(pid_t pid, const cpu_set_t &two) {
  return sched_setaffinity(pid, sizeof two, &two) == 0;
}

void RunStreams(int streams, int chunksEach) {
  // The two lowest cores this process may use.
  cpu_set_t allowed, two;
  CPU_ZERO(&two);
  sched_getaffinity(0, sizeof allowed, &allowed);
  int picked = 0;
  for (int c = 0; c < CPU_SETSIZE && picked < 2; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      ++picked;
    }
  }
  // Every thread of both processes; new threads inherit it.
  bool pinned = picked == 2;
  for (const auto &task : fs::directory_iterator("/proc/self/task")) {
    pinned = pinned && PinToTwoCores(std::stoi(task.path().filename()), two);
  }
  for (const auto &task :
       fs::directory_iterator("/proc/" + std::to_string(g_server->pid()) + "/task")) {
    pinned = pinned && PinToTwoCores(std::stoi(task.path().filename()), two);
  }
  std::vector<std::unique_ptr<ASR::ASRVeskel>> adapters;
  for (int s = 0; s < streams; ++s) {
    adapters.push_back(std::make_unique<ASR::ASRVeskel>(g_server->address().c_str()));
    if (adapters.back()->Open(s + 1, ASR::CHANNEL_MONO, nullptr, Count) != 1) {
      std::printf("stream %d did not open\n", s);
      return;
    }
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const double standinBefore = CpuSeconds(g_server->pid());
  std::atomic<long> failed{0};
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < streams; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < chunksEach; ++i) {
        if (adapters[s]->Recognize(const_cast<char *>(ChunkAt(static_cast<size_t>(i) + s * 7)),
                                   kChunkBytes, nullptr, nullptr) != 1) {
          ++failed;
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto seconds = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  const double ownCpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                        seconds(after.ru_stime) - seconds(before.ru_stime);
  const double standinCpu = CpuSeconds(g_server->pid()) - standinBefore;
  adapters.clear();
  const double chunks = static_cast<double>(streams) * chunksEach;
  const double cpuPerChunk = (ownCpu + standinCpu) / chunks;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "\nstreams: %d adapters x %d chunks on %s, %.2f s wall, %ld failed chunks, load %.1f\n"
      "  wall: %.0f chunks/s = %.1f real-time streams carried by the two cores\n"
      "  cpu:  %.0f us per chunk (service side %.0f, stand-in %.0f) = %.1f real-time streams "
      "per two cores\n",
      streams, chunksEach, pinned ? "two pinned cores" : "unpinned cores (pinning failed)", wall,
      failed.load(), load[0], chunks / wall, chunks / wall * kChunkSeconds, cpuPerChunk * 1e6,
      ownCpu / chunks * 1e6, standinCpu / chunks * 1e6, 2 * kChunkSeconds / cpuPerChunk);
}

// --help: this program's own options, then the benchmark library's.
void PrintHelp() {
  std::printf(
      "usage: veskel_bench [--streams=S] [--stream_chunks=N] [benchmark options]\n"
      "  --streams=S        adapters recognising at once on two cores (default 16; 0 skips)\n"
      "  --stream_chunks=N  chunks each of them recognises (default 400)\n");
  benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char **argv) {
  int streams = 16, chunksEach = 400;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--streams=", 10) == 0) {
      streams = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--stream_chunks=", 16) == 0) {
      chunksEach = std::max(1, std::atoi(argv[i] + 16));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data(), PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  MakeAudio();
  SetUpHome();
  ServerProcess server;
  if (!server.Start(RECOGNISER_STANDIN, {"--sentences"})) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  // One adapter holds the API initialised for the whole run.
  ASR::ASRVeskel holder(server.address().c_str());
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "\nper chunk: adapter %.1f us, bare Qalvo_RecognizeStream %.1f us, ratio %.3f "
      "(adapter cost %+.1f us)\n",
      g_adapter_us, g_bare_us, g_bare_us > 0 ? g_adapter_us / g_bare_us : 0,
      g_adapter_us - g_bare_us);
  if (streams > 0) RunStreams(streams, chunksEach);
  benchmark::Shutdown();
  server.Stop();
  fs::remove_all(g_home);
  return 0;
}
