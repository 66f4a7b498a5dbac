// recogniser-standin: the stand-in recogniser server as a program, for demos and black-box tests.
//
//   recogniser-standin [--port N] [--log] [--sentences] [--reply SPEC]... [--always SPEC]
//
// Listens on 127.0.0.1 (port 0 picks a free one), prints "listening on 127.0.0.1:<port>" on
// standard output and runs until SIGINT or SIGTERM. The first requests get the --reply replies
// in order, every later one the --always reply (the default recognition result without it).
// SPEC: default | access-error:N | inner-error:N | wrong-identify | bad-inner |
// missing-extension | zero-length | close | silence, then optionally ",status=N", ",delay=MS",
// ",say=START:TEXT;START:TEXT...". --help prints the usage on standard output; a wrong
// command line is named, with the usage, on standard error (exit status 2).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "recogniser_server.h"
#include "reply_option.h"

namespace {

void Usage(FILE *out) {
  std::fprintf(
      out,
      "usage: recogniser-standin [--port N] [--log] [--sentences] [--reply SPEC]...\n"
      "                          [--always SPEC]\n"
      "The stand-in recogniser on 127.0.0.1. It prints \"listening on 127.0.0.1:<port>\" and\n"
      "answers every request frame until SIGINT or SIGTERM.\n"
      "  --port N        port to listen on (0, the default, picks a free one)\n"
      "  --log           one line per request and reply on standard error\n"
      "  --sentences     answer freetalk streams with the sentences of the audio: loud\n"
      "                  stretches split at pauses of 0.5 s or more, each answer bringing\n"
      "                  the sentences its chunk made or extended (\"第N句 语音 S 秒\", the\n"
      "                  text growing under one start time); a quiet chunk has no result\n"
      "  --reply SPEC    the answer to the next request not yet scripted: the first --reply\n"
      "                  answers the first request, the second the second, and so on\n"
      "  --always SPEC   the answer to every request after those (without it: default)\n"
      "SPEC is one of\n"
      "  default             the recognised answer: a text made from the task's chunk count\n"
      "                      and audio length; the closing call of a stream answers with the\n"
      "                      stream's final result\n"
      "  access-error:N      the access layer refuses with error N\n"
      "  inner-error:N       the recognition answer carries error N (12 ends a stream)\n"
      "  wrong-identify      an answer to another request\n"
      "  bad-inner           answer bytes that do not parse\n"
      "  missing-extension   a reply without the access answer\n"
      "  zero-length         a frame of length 0\n"
      "  close               the connection is closed, nothing sent\n"
      "  silence             nothing is sent; the connection stays open\n"
      "optionally followed by \",status=N\" (the answer's recog_status; 2 means a result is\n"
      "ready), \",delay=MS\" (wait before replying) and \",say=START:TEXT;START:TEXT\"\n"
      "(a freetalk result of those segments, one sentence of TEXT each, START in ms).\n"
      "Example: --reply inner-error:7\n"
      "--always default,delay=200\n");
}

// A wrong command line: what is wrong, then the usage, on standard error; exit status 2.
int Wrong(const std::string &what) {
  std::fprintf(stderr, "recogniser-standin: %s\n", what.c_str());
  Usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  long port = 0;
  morvik::standin::ServerOptions options;
  std::vector<morvik::standin::Reply> queued;
  std::optional<morvik::standin::Reply> always;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port" || arg == "--reply" || arg == "--always") && i + 1 == argc) {
      return Wrong(arg + " needs a value");
    }
    if (arg == "--port") {
      char *end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        return Wrong("bad port \"" + std::string(argv[i]) + "\"");
      }
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg == "--sentences") {
      options.sentences = true;
    } else if (arg == "--reply" || arg == "--always") {
      std::optional<morvik::standin::Reply> reply = morvik::standin::ParseReplySpec(argv[++i]);
      if (!reply) return Wrong("bad reply \"" + std::string(argv[i]) + "\"");
      if (arg == "--reply") {
        queued.push_back(*reply);
      } else {
        always = reply;
      }
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      return Wrong((arg.starts_with('-') ? "unknown option \"" : "unexpected argument \"") + arg +
                   "\"");
    }
  }
  // Block the stop signals before any thread starts, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  morvik::standin::RecogniserServer server(options);
  for (morvik::standin::Reply &reply : queued) server.Enqueue(reply);
  if (always) {
    server.SetHandler(
        [reply = *always](const morvik::standin::RecordedRequest &) { return reply; });
  }
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "recogniser-standin: cannot listen on port %ld: %s\n", port,
                 server.error().c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "recogniser-standin: %s, stopping\n", strsignal(signal_number));
  server.Stop();
  return 0;
}
