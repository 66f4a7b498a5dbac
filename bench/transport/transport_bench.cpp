// Request/reply round trips of a 100-byte and an 8 KiB body: through BasicTcpClientUser (loop
// thread, notify queue, framing, protobuf) and through a plain blocking socket, both against
// the same kind of loopback echo server. Each benchmark reports its p50 and p99 latency; the
// summary after the run gives the ratios (target: p50 within 1.6x, p99 within 2x).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "echo_server.h"
#include "logger.h"
#include "tcpclient_synch.h"

namespace {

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

std::map<std::string, std::pair<double, double>> g_percentiles;  // name -> (p50, p99) in us

void Report(benchmark::State &state, std::vector<double> &us, const std::string &name) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  g_percentiles[name] = {p50, p99};
}

using Clock = std::chrono::steady_clock;

void BM_TcpClientUser(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  BasicTcpClientUser<google::protobuf::BytesValue> client("127.0.0.1", Echo().port());
  std::vector<double> us;
  us.reserve(1 << 16);
  const std::string body(size, 'b');
  for (auto _ : state) {
    client.ResetMessages();
    client.request->set_value(body);
    const auto t0 = Clock::now();
    const int r = client.Request(10);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (r != 0 || client.response->value().size() != size) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  Report(state, us, "client/" + std::to_string(size));
}

void BM_PlainSocket(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Echo().port()));
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  // The same bytes the client sends: a BytesValue with the body, framed.
  google::protobuf::BytesValue m;
  m.set_value(std::string(size, 'b'));
  std::string frame(4, '\0');
  const uint32_t n = htonl(static_cast<uint32_t>(m.ByteSizeLong()));
  memcpy(frame.data(), &n, 4);
  frame += m.SerializeAsString();
  std::vector<char> reply(frame.size());
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ok =
        WriteFull(fd, frame.data(), frame.size()) && ReadFull(fd, reply.data(), reply.size());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  close(fd);
  Report(state, us, "plain/" + std::to_string(size));
}

BENCHMARK(BM_TcpClientUser)->Arg(100)->Arg(8192)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainSocket)->Arg(100)->Arg(8192)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

}  // namespace

int main(int argc, char **argv) {
  QuietLogger();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char *size : {"100", "8192"}) {
    auto c = g_percentiles.find(std::string("client/") + size);
    auto p = g_percentiles.find(std::string("plain/") + size);
    if (c == g_percentiles.end() || p == g_percentiles.end()) continue;
    const double r50 = c->second.first / p->second.first;
    const double r99 = c->second.second / p->second.second;
    printf(
        "body %5s B: client p50 %.1f us p99 %.1f us | plain p50 %.1f us p99 %.1f us | "
        "ratio p50 %.2fx (target 1.6x) p99 %.2fx (target 2x)\n",
        size, c->second.first, c->second.second, p->second.first, p->second.second, r50, r99);
  }
  return 0;
}
