// Recognising a 60-second 16 kHz WAV file in 8 KiB chunks through the whole chain
// (libQalvo_SDK.so -> libTalvexProxy.so -> stand-in recogniser on loopback), streamed as set in
// Qalvo_SDK.conf; and, in the same run, the bare round trip of the transport's synchronous
// client sending the same request frame to the same stand-in, so that the ratio holds only
// the chain's own client-side cost. The two take turns in short bursts, so a change of machine
// load weighs on both alike. After the benchmarks the stand-in serves many more chunks while
// its resident memory is sampled.
//
//   chain_bench [--standin_requests=N] [benchmark flags]
//
// N (default 100000) chunks for the memory samples; 0 leaves them out.
#include <benchmark/benchmark.h>
#include <google/protobuf/empty.pb.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame_relay.h"
#include "logger.h"
#include "qalvo_sdk.h"
#include "server_process.h"
#include "tcpclient_synch.h"
#include "tests/support/nimbrel_home.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChunkBytes = 8192;
constexpr int kSeconds = 60;
// Chunks (and bare round trips) per turn of one side before the other takes over.
constexpr int kBurst = 16;

struct Chain {
  std::string home;
  ServerProcess server;
  WavAudio audio;
  int session = 0;
  size_t next_offset = 0;  // where the running stream goes on
  // The body of a follow-up chunk's request frame, as the chain sent it.
  std::string request_frame;
};
Chain *g_chain = nullptr;

void WriteWav(const std::string &path, int seconds) {
  const uint32_t samples = 16000u * seconds;
  std::vector<int16_t> pcm(samples);
  for (uint32_t i = 0; i < samples; ++i) {
    pcm[i] = static_cast<int16_t>(7000 * std::sin(i * 0.05) * std::sin(i * 0.0007));
  }
  WriteWavFile(path, pcm);
}

// One call of the stream; its result, when one is ready, is fetched and freed. False on error.
bool RecognizeCall(int session, const void *data, int length, int last) {
  int status = 0;
  int code = Qalvo_RecognizeStream(session, data, length, last, &status);
  if (code != 0 && code != QALVO_ERR_STREAM_END) return false;
  if (status & QALVO_RECOG_STATUS_RESULT_READY) {
    Qalvo_RecogResult *result = nullptr;
    if (Qalvo_GetRecogResult(session, &result) != 0) return false;
    benchmark::DoNotOptimize(result->sFreetalkResult.nSegmentCount);
    if (Qalvo_FreeRecogResult(session, &result) != 0) return false;
  }
  return true;
}

// The next chunk of the file; at its end the stream is closed and a new one begins.
bool NextChunk(Chain &chain) {
  const std::vector<uint8_t> &data = chain.audio.data;
  size_t length = std::min<size_t>(kChunkBytes, data.size() - chain.next_offset);
  if (!RecognizeCall(chain.session, data.data() + chain.next_offset, static_cast<int>(length), 0)) {
    return false;
  }
  chain.next_offset += length;
  if (chain.next_offset == data.size()) {
    chain.next_offset = 0;
    return RecognizeCall(chain.session, nullptr, 0, 1);
  }
  return true;
}

// Runs the start of a stream through a relay to the stand-in and keeps the request frame of
// its second chunk (a follow-up, as almost every chunk is).
bool CaptureRequestFrame(Chain &chain) {
  FrameRelay relay;
  if (!relay.Start(chain.server.port())) return false;
  const std::string address = "127.0.0.1:" + std::to_string(relay.port());
  int session = 0;
  bool ok = Qalvo_Init(address.c_str()) == 0 && Qalvo_SessionStart("freetalk", &session) == 0;
  for (int i = 0; ok && i < 2; ++i) {
    ok = RecognizeCall(session, chain.audio.data.data() + i * kChunkBytes, kChunkBytes, 0);
  }
  if (session != 0) Qalvo_SessionStop(session);
  Qalvo_End();
  relay.Stop();
  const std::vector<std::string> frames = relay.Frames();
  if (!ok || frames.size() != 2) {
    fprintf(stderr, "capturing the request frame failed (%zu frames)\n", frames.size());
    return false;
  }
  chain.request_frame = frames[1];
  return true;
}

bool SetUpChain(Chain &chain) {
  std::string pattern = (fs::temp_directory_path() / "qalvo_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  chain.home = pattern;
  // Warnings and errors only, to a file: the trace lines would be most of the work otherwise.
  morvik_test::MakeNimbrelHome(chain.home, PROXY_LIBRARY,
                               "[engine]\nsample_rate=16000\n[default]\naudio_format=6\nstream=1\n",
                               "WARN", "bench.log", "%d %p %c %m%n");
  // This program's own transport client logs through its own logger: to the same file.
  GetLogger().Init((chain.home + "/conf/Qalvo_SDK_log.conf").c_str(), "chain_bench");
  WriteWav(chain.home + "/speech.wav", kSeconds);
  std::string error;
  if (!ReadWavFile(chain.home + "/speech.wav", chain.audio, error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (!chain.server.Start(RECOGNISER_STANDIN)) {
    fprintf(stderr, "%s\n", chain.server.error().c_str());
    return false;
  }
  setenv("NIMBREL_HOME", chain.home.c_str(), 1);
  if (!CaptureRequestFrame(chain)) return false;
  int code = Qalvo_Init(chain.server.address().c_str());
  if (code == 0) code = Qalvo_SessionStart("freetalk", &chain.session);
  if (code != 0) {
    fprintf(stderr, "chain set-up failed with code %d\n", code);
    return false;
  }
  return true;
}

void TearDownChain(Chain &chain) {
  if (chain.session != 0) Qalvo_SessionStop(chain.session);
  Qalvo_End();
  chain.server.Stop();
  std::error_code ignored;
  fs::remove_all(chain.home, ignored);
}

struct Figures {
  double chain_median_us = 0;
  double chain_mean_us = 0;
  double bare_median_us = 0;
  double bare_mean_us = 0;
  size_t samples = 0;
};
Figures g_figures;
double g_whole_file_per_chunk_us = 0;

void Summarise(std::vector<double> &us, double &median, double &mean) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  median = us[us.size() / 2];
  double sum = 0;
  for (double v : us) sum += v;
  mean = sum / static_cast<double>(us.size());
}

// A chunk through the chain and the same request frame through the bare client, in turns.
void BM_ChainAndBareRoundTrip(benchmark::State &state) {
  Chain &chain = *g_chain;
  // Unknown fields keep the frame's bytes as they are, whatever message they stand for.
  BasicTcpClientUser<google::protobuf::Empty> bare("127.0.0.1", chain.server.port());
  bare.ResetMessages();
  if (!bare.request->ParseFromString(chain.request_frame) || bare.Request(10) != 0) {
    state.SkipWithError("the stand-in does not answer the bare client");
    return;
  }
  std::vector<double> chain_us;
  std::vector<double> bare_us;
  bool chain_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool run_chain = (side == 0) == chain_first;
      for (int i = 0; i < kBurst; ++i) {
        const auto t0 = Clock::now();
        const bool ok = run_chain ? NextChunk(chain)
                                  : bare.Request(10) == 0 && bare.response->ByteSizeLong() > 0;
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (!ok) {
          state.SkipWithError(run_chain ? "recognition failed" : "bare round trip failed");
          return;
        }
        (run_chain ? chain_us : bare_us).push_back(us);
      }
    }
    chain_first = !chain_first;
  }
  Figures f;
  f.samples = chain_us.size();
  Summarise(chain_us, f.chain_median_us, f.chain_mean_us);
  Summarise(bare_us, f.bare_median_us, f.bare_mean_us);
  state.counters["chain_us"] = f.chain_mean_us;
  state.counters["bare_us"] = f.bare_mean_us;
  state.counters["ratio"] = f.bare_mean_us > 0 ? f.chain_mean_us / f.bare_mean_us : 0;
  g_figures = f;
}
BENCHMARK(BM_ChainAndBareRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

void BM_ChainWholeFile(benchmark::State &state) {
  const size_t size = g_chain->audio.data.size();
  const int chunks = static_cast<int>((size + kChunkBytes - 1) / kChunkBytes);
  g_chain->next_offset = 0;
  double total_us = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < chunks; ++i) {
      if (!NextChunk(*g_chain)) {
        state.SkipWithError("recognition failed");
        return;
      }
    }
    total_us += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  }
  g_whole_file_per_chunk_us = total_us / (static_cast<double>(state.iterations()) * chunks);
  state.counters["per_chunk_us"] = g_whole_file_per_chunk_us;
}
BENCHMARK(BM_ChainWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// VmRSS of a process in KiB; -1 when it cannot be read.
long ResidentKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
  }
  return -1;
}

// Sends `requests` more chunks through the chain and prints the stand-in's resident memory
// every tenth of the way.
bool SampleStandinMemory(Chain &chain, long requests) {
  printf("\nstand-in resident memory (VmRSS) over %ld more requests:\n", requests);
  const long step = std::max(1L, requests / 10);
  long first_sample_kib = -1;
  long last_kib = ResidentKib(chain.server.pid());
  printf("  %8d requests: %ld KiB\n", 0, last_kib);
  for (long done = 1; done <= requests; ++done) {
    if (!NextChunk(chain)) {
      fprintf(stderr, "recognition failed after %ld requests\n", done - 1);
      return false;
    }
    if (done % step == 0 || done == requests) {
      last_kib = ResidentKib(chain.server.pid());
      if (first_sample_kib < 0) first_sample_kib = last_kib;
      printf("  %8ld requests: %ld KiB\n", done, last_kib);
    }
  }
  printf("  growth from %ld to %ld requests: %ld KiB\n", step, requests,
         last_kib - first_sample_kib);
  return true;
}

// The usual table; after the run, the side-by-side figures.
void PrintSummary() {
  std::ifstream load("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  load >> one >> five >> fifteen;
  const Figures &f = g_figures;
  printf("\nload average %.2f %.2f %.2f; %u cores\n", one, five, fifteen,
         std::thread::hardware_concurrency());
  if (f.samples == 0) return;
  printf(
      "per 8 KiB chunk, %zu of each in turns: chain mean %.1f us (median %.1f us) | TcpClientUser "
      "bare round trip of the same frame to the same stand-in mean %.1f us (median %.1f us) | "
      "ratio mean %.2fx (median %.2fx), target at most 1.2x\n",
      f.samples, f.chain_mean_us, f.chain_median_us, f.bare_mean_us, f.bare_median_us,
      f.chain_mean_us / f.bare_mean_us, f.chain_median_us / f.bare_median_us);
  if (g_whole_file_per_chunk_us > 0) {
    printf("whole 60 s file through the chain: %.1f us per 8 KiB chunk\n",
           g_whole_file_per_chunk_us);
  }
}

// Takes --standin_requests=N out of the arguments.
long TakeStandinRequests(int &argc, char **argv) {
  long requests = 100000;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--standin_requests=", 19) == 0) {
      requests = atol(argv[i] + 19);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return requests;
}

// --help: this program's own option, then the benchmark library's.
void PrintHelp() {
  printf(
      "usage: chain_bench [--standin_requests=N] [benchmark options]\n"
      "  --standin_requests=N  chunks sent after the benchmarks while the stand-in's memory\n"
      "                        is watched (default 100000; 0 skips this)\n");
  benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char **argv) {
  const long standin_requests = TakeStandinRequests(argc, argv);
  benchmark::Initialize(&argc, argv, PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Chain chain;
  g_chain = &chain;
  if (!SetUpChain(chain)) {
    TearDownChain(chain);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  bool ok = standin_requests <= 0 || SampleStandinMemory(chain, standin_requests);
  TearDownChain(chain);
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
