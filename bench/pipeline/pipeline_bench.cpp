// The service's capture and recognition pipeline without a recogniser (test engines).
//
// 1. CPU time per second of audio of one engine's pipeline (ring, volume gate, MP3
//    recording) next to LAME encoding the same audio alone, and their ratio.
// 2. How many real-time mono streams (file devices at speed 1, each an ASRProcess with its
//    capture thread, ring, worker and recording) two cores carry without an overrun: for
//    each stream count, the share of the two cores used, the largest backlog of any
//    engine, ring overruns (error line -2) and bytes the devices dropped.
//
// Usage: pipeline_bench [--seconds S] [--streams N,N,...] [--run-seconds S]; --help prints it.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/capture_devices.h"
#include "service/CommonSrc/ASRProcess.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/EngineMaker.h"
#include "service/CommonSrc/Mp3Recorder.h"
#include "service/CommonSrc/ServiceState.h"
#include "service/CommonSrc/TestEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

FILE *g_report = stdout;  // the pipeline's own printing goes to /dev/null

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Speech-like audio: notes that change every 125 ms, louder and softer phrases, and a quiet
// half second (under the minimum volume) every three seconds.
std::vector<int16_t> MakeAudio(int seconds) {
  std::vector<int16_t> out(static_cast<size_t>(seconds) * 16000);
  uint32_t seed = 7;
  double frequency = 200, phase = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i % 2000 == 0) {
      seed = seed * 1103515245u + 12345u;
      frequency = 150 + (seed >> 16) % 600;
    }
    phase += 2 * M_PI * frequency / 16000;
    const bool pause = i % 48000 >= 40000;
    const double level = pause ? 30 : 3000 + 2000 * std::sin(i * 2 * M_PI / 16000);
    out[i] = static_cast<int16_t>(level * std::sin(phase));
  }
  return out;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pipeline.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void WriteWav(const std::string &path, const std::vector<int16_t> &samples) {
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out << "RIFF";
  put(36 + data, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(16000, 4);
  put(32000, 4);
  put(2, 2);
  put(16, 2);
  out << "data";
  put(data, 4);
  out.write(reinterpret_cast<const char *>(samples.data()), data);
}

// LAME alone: the audio in 4096-sample chunks through the recorder's encoder into a file.
double LameAlone(const std::vector<int16_t> &audio, const std::string &folder) {
  ASR::Mp3Recorder recorder;
  std::string error;
  if (!recorder.Open(folder + "/lame-alone.mp3", &error)) {
    std::fprintf(g_report, "%s\n", error.c_str());
    std::exit(1);
  }
  const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (size_t at = 0; at + 4096 <= audio.size(); at += 4096) recorder.Encode(&audio[at], 4096);
  recorder.Close();
  return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
}

// One engine's pipeline: the audio pushed in capture-sized buffers (1 s), taken by the
// worker in 8192-byte chunks through the gate (minimum 50) and recorded. The process's CPU
// time over the run; the pusher waits while the engine is 10 s behind, so nothing overruns.
double Pipeline(const std::vector<int16_t> &audio, std::atomic<int> *overruns) {
  auto record = std::make_shared<ASR::TestEngine::Record>();
  ASR::TestEngine::Behaviour behaviour;
  behaviour.keepChunks = false;
  ASR::TestEngine engine(3, behaviour, record);
  const int64_t handle = 0x1000;
  {
    ASR::DeviceTable &table = ASR::Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    table.minVolumeMap[handle] = 50;
  }
  auto callback = [](int64_t, int, uint16_t, std::string, const char *, int) { return 1; };
  engine.Open(handle, ASR::CHANNEL_MONO, "127.0.0.1:1", callback);
  const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  engine.Start("pipeline");
  const size_t buffer = 16000;  // samples: one capture buffer of mono audio
  for (size_t at = 0; at < audio.size(); at += buffer) {
    while (record->Backlog() > 320000) std::this_thread::sleep_for(1ms);
    const size_t n = std::min(buffer, audio.size() - at);
    engine.PushAudio(&audio[at], static_cast<uint32_t>(n * 2));
  }
  const int chunks = static_cast<int>(audio.size() * 2 / 8192);
  while (record->Chunks() < chunks) std::this_thread::sleep_for(1ms);
  engine.Stop();
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
  engine.Close();
  if (overruns->load() != 0) std::fprintf(g_report, "unexpected overruns in the pipeline run\n");
  return cpu;
}

struct StreamRun {
  int streams = 0;
  double coreShare = 0;  // of the two cores
  double maxBacklogSeconds = 0;
  double endBacklogSeconds = 0;  // largest backlog at the end of the run
  int overruns = 0;
  uint64_t dropped = 0;
  int failedOpens = 0;
  bool Carried() const {
    return failedOpens == 0 && overruns == 0 && dropped == 0 && endBacklogSeconds < 2.0;
  }
};

StreamRun RunStreams(int streams, const std::string &wav, int seconds, std::atomic<int> *overruns) {
  StreamRun run;
  run.streams = streams;
  std::string list;
  for (int i = 0; i < streams; ++i) {
    list += (i ? ";S" : "S") + std::to_string(i) + "=file:" + wav + ",speed=1,eof=loop";
  }
  setenv(platform::kAudioDevicesVariable, list.c_str(), 1);
  auto made = std::make_shared<ASR::TestEngine::Made>();
  ASR::TestEngine::Behaviour behaviour;
  behaviour.keepChunks = false;
  ASR::SetEngineMaker(ASR::TestEngine::Maker(behaviour, made));
  overruns->store(0);

  std::vector<std::unique_ptr<ASR::ASRProcess>> devices;
  for (int i = 0; i < streams; ++i) {
    auto device = std::make_unique<ASR::ASRProcess>();
    const std::string role = "S" + std::to_string(i);
    auto callback = [](int64_t, int, uint16_t, std::string, const char *, int) { return 1; };
    if (device->Init(3, i, role.c_str(), "127.0.0.1", 1, callback) == 1) {
      devices.push_back(std::move(device));
    } else {
      ++run.failedOpens;
    }
  }
  const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wallStart = Clock::now();
  uint64_t maxBacklog = 0, endBacklog = 0;
  while (Clock::now() - wallStart < std::chrono::seconds(seconds)) {
    std::this_thread::sleep_for(100ms);
    const bool last = Clock::now() - wallStart >= std::chrono::seconds(seconds);
    for (size_t i = 0; i < made->Count(); ++i) {
      const uint64_t backlog = made->At(i)->Backlog();
      maxBacklog = std::max(maxBacklog, backlog);
      if (last) endBacklog = std::max(endBacklog, backlog);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  run.coreShare = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / wall / 2;
  run.maxBacklogSeconds = static_cast<double>(maxBacklog) / 32000;
  run.endBacklogSeconds = static_cast<double>(endBacklog) / 32000;
  for (auto &device : devices) run.dropped += device->DroppedBytes();
  run.overruns = overruns->load();
  for (auto &device : devices) device->Close();
  return run;
}

constexpr char kUsage[] =
    "usage: pipeline_bench [--seconds S] [--streams N,N,...] [--run-seconds S]\n"
    "  --seconds S          seconds of audio for the CPU comparison (default 60)\n"
    "  --streams N,N,...    stream counts tried on two cores, in order, until one is not\n"
    "                       carried (default 64,128,192,256)\n"
    "  --run-seconds S      seconds each stream count runs (default 20)\n";

// A whole number of 1..1000000, or 0 when the text is anything else.
int Positive(const char *text) {
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 && value <= 1000000 ? static_cast<int>(value) : 0;
}

// The stream counts of "N,N,...", or none when one of them is not a whole number above 0.
std::vector<int> ParseList(const char *text) {
  std::vector<int> out;
  std::string rest = text;
  for (size_t at = 0;;) {
    const size_t comma = rest.find(',', at);
    const int n = Positive(rest.substr(at, comma - at).c_str());
    if (n == 0) return {};
    out.push_back(n);
    if (comma == std::string::npos) return out;
    at = comma + 1;
  }
}

// A wrong command line: what is wrong, then the usage, on standard error; exit status 2.
int Wrong(const std::string &what) {
  std::fprintf(stderr, "pipeline_bench: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int seconds = 60, runSeconds = 20;
  std::vector<int> streamCounts = {64, 128, 192, 256};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--seconds" && arg != "--run-seconds" && arg != "--streams") {
      return Wrong((arg.starts_with('-') ? "unknown option \"" : "unexpected argument \"") + arg +
                   "\"");
    }
    if (i + 1 == argc) return Wrong(arg + " needs a value");
    const char *value = argv[++i];
    if (arg == "--streams") {
      streamCounts = ParseList(value);
      if (streamCounts.empty()) {
        return Wrong("--streams takes counts above 0, not \"" + std::string(value) + "\"");
      }
    } else {
      const int n = Positive(value);
      if (n == 0) {
        return Wrong(arg + " takes a whole number above 0, not \"" + std::string(value) + "\"");
      }
      (arg == "--seconds" ? seconds : runSeconds) = n;
    }
  }
  // The pipeline prints a line for everything it opens and silences; keep the report apart.
  g_report = fdopen(dup(STDOUT_FILENO), "w");
  setvbuf(g_report, nullptr, _IOLBF, 0);
  if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) {
    return 1;
  }

  TempDir dir;
  ASR::State().audioFolder = dir.path() + "/";
  std::atomic<int> overruns{0};
  ASR::EngineEnvironment environment;
  environment.sendError = [&overruns](const char *, int code) {
    if (code == -2) ++overruns;
    return true;
  };
  environment.deviceClosed = [] {};
  ASR::SetEngineEnvironment(environment);

  const std::vector<int16_t> audio = MakeAudio(seconds);
  double lame = 1e9, pipeline = 1e9;
  // Alternating rounds, best of each: the machine may be busy with other work.
  for (int round = 0; round < 5; ++round) {
    lame = std::min(lame, LameAlone(audio, dir.path()));
    pipeline = std::min(pipeline, Pipeline(audio, &overruns));
  }
  std::fprintf(g_report, "CPU per second of one channel's audio (best of 5, %d s of audio):\n",
               seconds);
  std::fprintf(g_report, "  LAME alone (64 kbit/s joint stereo, quality 2)  %8.3f ms\n",
               lame * 1000 / seconds);
  std::fprintf(g_report, "  whole pipeline (ring, gate, MP3)                %8.3f ms\n",
               pipeline * 1000 / seconds);
  std::fprintf(g_report,
               "  pipeline / LAME alone                           %8.3f  (target <= 1.3)\n",
               pipeline / lame);

  // Two cores for everything from here on (threads inherit the mask).
  cpu_set_t allowed, two;
  CPU_ZERO(&two);
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++picked;
    }
  }
  sched_setaffinity(0, sizeof two, &two);
  const std::string wav = dir.path() + "/stream.wav";
  WriteWav(wav, MakeAudio(10));
  std::fprintf(g_report,
               "\nReal-time mono streams on two cores (file devices at speed 1, %d s each):\n"
               "  streams  cores used  max backlog  end backlog  overruns  dropped  carried\n",
               runSeconds);
  int carried = 0;
  for (int streams : streamCounts) {
    const StreamRun run = RunStreams(streams, wav, runSeconds, &overruns);
    std::fprintf(g_report, "  %7d  %9.0f%%  %9.2f s  %9.2f s  %8d  %7llu  %s\n", run.streams,
                 run.coreShare * 100, run.maxBacklogSeconds, run.endBacklogSeconds, run.overruns,
                 static_cast<unsigned long long>(run.dropped), run.Carried() ? "yes" : "no");
    if (!run.Carried()) break;
    carried = streams;
  }
  std::fprintf(g_report, "  streams carried: %d (target >= 64)\n", carried);
  return 0;
}
