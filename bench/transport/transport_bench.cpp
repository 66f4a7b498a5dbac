// Request/reply round trips of a 100-byte and an 8 KiB body: through BasicTcpClientUser (loop
// thread, notify queue, framing, protobuf) and through a plain blocking socket that sends the
// same frame, both against the same loopback echo server. The two clients take turns in short
// bursts inside one benchmark, so a change of machine load during the run weighs on both
// alike. Each side's p50 and p99 latency and their ratios are reported per body size, and
// again in the summary after the run, with the load average.
//
//   transport_bench [--busy_loops=N] [benchmark flags]
//
// --busy_loops=N runs N threads that spin beside the measurement, as other work on a loaded
// machine would.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "echo_server.h"
#include "logger.h"
#include "tcpclient_synch.h"

namespace {

// Round trips per turn of one client before the other takes over.
constexpr int kBurst = 16;

EchoServer &Echo() {
  static EchoServer *server = [] {
    auto *e = new EchoServer();
    if (!e->Start()) {
      fprintf(stderr, "echo server: cannot listen on loopback\n");
      exit(1);
    }
    return e;
  }();
  return *server;
}

using Clock = std::chrono::steady_clock;

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

Percentiles Summarise(std::vector<double> &us) {
  Percentiles p;
  if (us.empty()) return p;
  std::sort(us.begin(), us.end());
  p.p50 = us[us.size() / 2];
  p.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return p;
}

struct SideBySide {
  Percentiles client;
  Percentiles plain;
  size_t samples = 0;
};
std::map<int, SideBySide> g_results;  // by body size

// A blocking socket connected to the echo server; -1 on failure.
int ConnectPlain() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Echo().port()));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void BM_RoundTrip(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string body(size, 'b');
  BasicTcpClientUser<google::protobuf::BytesValue> client("127.0.0.1", Echo().port());
  client.ResetMessages();
  client.request->set_value(body);
  const int fd = ConnectPlain();
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  // The same bytes the client sends: the BytesValue with the body, framed.
  std::string frame(4, '\0');
  const uint32_t n = htonl(static_cast<uint32_t>(client.request->ByteSizeLong()));
  memcpy(frame.data(), &n, 4);
  frame += client.request->SerializeAsString();
  std::vector<char> reply(frame.size());

  auto client_trip = [&]() {
    client.ResetMessages();
    client.request->set_value(body);
    const auto t0 = Clock::now();
    const int r = client.Request(10);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return r == 0 && client.response->value().size() == size ? us : -1.0;
  };
  auto plain_trip = [&]() {
    const auto t0 = Clock::now();
    const bool ok =
        WriteFull(fd, frame.data(), frame.size()) && ReadFull(fd, reply.data(), reply.size());
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return ok ? us : -1.0;
  };
  // The first request waits for the connection: not a round trip to count.
  if (client_trip() < 0) {
    state.SkipWithError("no echo");
    close(fd);
    return;
  }

  std::vector<double> client_us;
  std::vector<double> plain_us;
  bool client_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool run_client = (side == 0) == client_first;
      for (int i = 0; i < kBurst; ++i) {
        const double us = run_client ? client_trip() : plain_trip();
        if (us < 0) {
          state.SkipWithError(run_client ? "client round trip failed" : "plain round trip failed");
          close(fd);
          return;
        }
        (run_client ? client_us : plain_us).push_back(us);
      }
    }
    client_first = !client_first;
  }
  close(fd);
  SideBySide r;
  r.samples = client_us.size();
  r.client = Summarise(client_us);
  r.plain = Summarise(plain_us);
  state.counters["client_p50_us"] = r.client.p50;
  state.counters["plain_p50_us"] = r.plain.p50;
  state.counters["ratio_p50"] = r.plain.p50 > 0 ? r.client.p50 / r.plain.p50 : 0;
  state.counters["client_p99_us"] = r.client.p99;
  state.counters["plain_p99_us"] = r.plain.p99;
  state.counters["ratio_p99"] = r.plain.p99 > 0 ? r.client.p99 / r.plain.p99 : 0;
  g_results[static_cast<int>(size)] = r;
}
BENCHMARK(BM_RoundTrip)
    ->Arg(100)
    ->Arg(8192)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Warnings and errors only, to a scratch file: the per-request INFO and DEBUG lines would be
// most of the measured work otherwise.
void QuietLogger() {
  char dir[] = "/tmp/transport_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  const std::string conf = std::string(dir) + "/log.conf";
  std::ofstream(conf) << "log4cpp.rootCategory=WARN, file\n"
                      << "log4cpp.appender.file=FileAppender\n"
                      << "log4cpp.appender.file.fileName=" << dir << "/bench.log\n"
                      << "log4cpp.appender.file.layout=BasicLayout\n";
  GetLogger().Init(conf.c_str(), "transport_bench");
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// Takes --busy_loops=N out of the arguments; 0 when absent.
int TakeBusyLoops(int &argc, char **argv) {
  int loops = 0;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--busy_loops=", 13) == 0) {
      loops = atoi(argv[i] + 13);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return loops;
}

// --help: this program's own option, then the benchmark library's.
void PrintHelp() {
  printf(
      "usage: transport_bench [--busy_loops=N] [benchmark options]\n"
      "  --busy_loops=N  N spinning threads run beside the measurement (default 0)\n");
  benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char **argv) {
  const int busy_loops = TakeBusyLoops(argc, argv);
  QuietLogger();
  benchmark::Initialize(&argc, argv, PrintHelp);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < busy_loops; ++i) {
    busy.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const std::string load_before = LoadAverage();
  benchmark::RunSpecifiedBenchmarks();
  const std::string load_after = LoadAverage();
  stop = true;
  for (std::thread &t : busy) t.join();
  benchmark::Shutdown();
  printf("\nload average %s before, %s after; %d busy loop(s) beside the measurement; %d cores\n",
         load_before.c_str(), load_after.c_str(), busy_loops,
         static_cast<int>(std::thread::hardware_concurrency()));
  for (const auto &[size, r] : g_results) {
    printf(
        "body %5d B, %zu round trips each: TcpClientUser p50 %.1f us p99 %.1f us | plain socket "
        "p50 %.1f us p99 %.1f us | ratio p50 %.2fx p99 %.2fx\n",
        size, r.samples, r.client.p50, r.client.p99, r.plain.p50, r.plain.p99,
        r.plain.p50 > 0 ? r.client.p50 / r.plain.p50 : 0,
        r.plain.p99 > 0 ? r.client.p99 / r.plain.p99 : 0);
  }
  printf(
      "targets: p50 at most 1.3x and p99 at most 2x at moderate load; p50 at most 1.6x with "
      "two busy loops\n");
  return 0;
}
