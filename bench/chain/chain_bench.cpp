// Recognising a 60-second 16 kHz WAV file in 8 KiB chunks through the whole chain, streamed as
// set in Qalvo_SDK.conf, against the stand-in recogniser on loopback; and, in the same run,
// the bare round trip of an 8 KiB body through the transport's synchronous client against an
// echo server. The summary line puts the two side by side.
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "echo_server.h"
#include "logger.h"
#include "qalvo_sdk.h"
#include "server_process.h"
#include "tcpclient_synch.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChunkBytes = 8192;
constexpr int kSeconds = 60;

struct Chain {
  std::string home;
  ServerProcess server;
  EchoServer echo;
  WavAudio audio;
  int session = 0;
  size_t next_offset = 0;  // where the running stream goes on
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

bool SetUpChain(Chain &chain) {
  std::string pattern = (fs::temp_directory_path() / "qalvo_bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  chain.home = pattern;
  fs::create_directories(chain.home + "/bin");
  fs::create_directories(chain.home + "/conf");
  fs::create_symlink(PROXY_LIBRARY, chain.home + "/bin/libTalvexProxy.so");
  std::ofstream(chain.home + "/conf/Qalvo_SDK.conf")
      << "[engine]\nsample_rate=16000\n[default]\naudio_format=6\nstream=1\n";
  // Warnings and errors only, to a file: the trace lines would be most of the work otherwise.
  std::ofstream(chain.home + "/conf/Qalvo_SDK_log.conf")
      << "log4cpp.rootCategory=WARN, file\n"
      << "log4cpp.appender.file=FileAppender\n"
      << "log4cpp.appender.file.fileName=" << chain.home << "/bench.log\n"
      << "log4cpp.appender.file.layout=PatternLayout\n"
      << "log4cpp.appender.file.layout.ConversionPattern=%d %p %c %m%n\n";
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
  if (!chain.echo.Start()) {
    perror("echo server");
    return false;
  }
  setenv("NIMBREL_HOME", chain.home.c_str(), 1);
  int code = Qalvo_Init(chain.server.address().c_str());
  if (code == 0) code = Qalvo_SessionStart("freetalk", &chain.session);
  if (code != 0) {
    fprintf(stderr, "chain set-up failed with code %d\n", code);
    return false;
  }
  return true;
}

void TearDownChain(Chain &chain) {
  Qalvo_SessionStop(chain.session);
  Qalvo_End();
  chain.server.Stop();
  chain.echo.Stop();
  std::error_code ignored;
  fs::remove_all(chain.home, ignored);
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

void BM_ChainPerChunk(benchmark::State &state) {
  for (auto _ : state) {
    if (!NextChunk(*g_chain)) {
      state.SkipWithError("recognition failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunkBytes);
}
BENCHMARK(BM_ChainPerChunk)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ChainWholeFile(benchmark::State &state) {
  const size_t size = g_chain->audio.data.size();
  const int chunks = static_cast<int>((size + kChunkBytes - 1) / kChunkBytes);
  g_chain->next_offset = 0;
  for (auto _ : state) {
    for (int i = 0; i < chunks; ++i) {
      if (!NextChunk(*g_chain)) {
        state.SkipWithError("recognition failed");
        return;
      }
    }
  }
  // The time per chunk, an inverted rate: printed as a time with its unit ("392.654us").
  state.counters["per_chunk"] = benchmark::Counter(
      chunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpClientUserRoundTrip8K(benchmark::State &state) {
  BasicTcpClientUser<google::protobuf::BytesValue> client("127.0.0.1", g_chain->echo.port());
  client.ResetMessages();
  client.request->set_value(std::string(kChunkBytes, 'a'));
  if (client.Request(10) != 0) {  // connects
    state.SkipWithError("no echo");
    return;
  }
  for (auto _ : state) {
    if (client.Request(10) != 0) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
}
BENCHMARK(BM_TcpClientUserRoundTrip8K)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the usual table and remembers each benchmark's time for the summary.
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
    auto chain = times_us_.find("BM_ChainPerChunk");
    auto bare = times_us_.find("BM_TcpClientUserRoundTrip8K");
    if (chain == times_us_.end() || bare == times_us_.end()) return;
    printf(
        "\nchain, per 8 KiB chunk: %.1f us | TcpClientUser bare 8 KiB round trip: %.1f us | "
        "ratio %.2f\n",
        chain->second, bare->second, chain->second / bare->second);
  }

 private:
  std::map<std::string, double> times_us_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Chain chain;
  g_chain = &chain;
  if (!SetUpChain(chain)) {
    TearDownChain(chain);
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  TearDownChain(chain);
  benchmark::Shutdown();
  return 0;
}
