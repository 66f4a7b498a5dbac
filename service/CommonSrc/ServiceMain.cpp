#include "service/CommonSrc/ServiceMain.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fs/data_folders.h"
#include "platform/pipe/named_pipe.h"
#include "service/CommonSrc/CommandReader.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/CrashFilter.h"
#include "service/CommonSrc/DeviceHost.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/HotWordClient.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceDevices.h"
#include "service/CommonSrc/ServiceExit.h"
#include "service/CommonSrc/ServiceLogging.h"
#include "service/CommonSrc/ServiceParts.h"
#include "service/CommonSrc/ServiceShutdown.h"
#include "service/CommonSrc/ServiceState.h"

namespace ASR {
namespace {

// Set once the pipes are open: from then on the main thread carries out the ends of the
// service (after start-up, if a signal comes during it).
std::atomic<bool> g_pipesOpen{false};

// A signal ends the service as "00" does, without touching the hot words: what the
// engines already have is recognised and recorded (for a few seconds at most), the devices
// close, and the service ends with exit code 1.
[[noreturn]] void EndAfterSignal() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  FinishPendingAudioLocked(kPendingAudioLimit);
  CloseAllDevicesLocked();
  ConsolePrint("服务退出");
  ExitService(1);
}

// SIGINT and SIGTERM (a service manager's stop, Ctrl-C) are blocked in every thread and
// taken by one thread. The first ends the service as "00" does; a second one, or one that
// comes while the service is waiting for its pipes or already ending otherwise, ends it at
// once.
void StartSignalHandling() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    bool first = true;
    for (;;) {
      int signal_number = 0;
      if (sigwait(&set, &signal_number) != 0) continue;
      if (first && g_pipesOpen && RequestShutdown(EndAfterSignal)) {
        first = false;
        ConsolePrint(
            "\n%s: the audio already captured is recognised and recorded, then the "
            "devices close (another signal ends the service at once)\n",
            signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        continue;
      }
      ConsolePrint("服务退出");
      ExitService(1);
    }
  }).detach();
}

// A key on the console ends the service at once. At the end of input (or without a
// console) the thread ends and the service goes on.
void StartConsoleKeyReader() {
  std::thread([] {
    char key;
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, &key, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
      ConsolePrint("服务退出");
      ExitService(1);
    }
  }).detach();
}

// A microphone has closed by itself: what the engines already have is recognised and
// recorded (for a few seconds at most), the devices close, and the service ends with error
// line -8 and exit code 1.
[[noreturn]] void EndAfterClosedMicrophone() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  FinishPendingAudioLocked(kPendingAudioLimit);
  CloseAllDevicesLocked();
  SendErrorMessage(kTextCaptureClosed, kErrorCaptureClosed);
  ExitService(1);
}

void WaitForPipes(const std::string &result_path, const std::string &message_path) {
  bool named = false;
  while (!platform::IsFifo(message_path) || !platform::IsFifo(result_path)) {
    if (!named) {
      // Once, so that a user can see which FIFOs the front end has yet to make.
      ConsolePrint("等待的管道: 消息管道 %s, 结果管道 %s\n", message_path.c_str(),
                   result_path.c_str());
      named = true;
    }
    ConsolePrint("正在等待服务端管道！\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
}

void ApplyStartByLimit(ServiceState &state) {
  bool limit = false;
  if (state.startBy == "AddIn") {
    ConsolePrint("插件启动\n");
    limit = state.clientKind == 2;
  } else if (state.startBy == "Spirit") {
    ConsolePrint("小助手启动\n");
    limit = true;
  } else if (state.startBy == "Subtitle") {
    ConsolePrint("字幕启动\n");
    limit = true;
  }
  if (limit) state.deviceCount = state.deviceCount >= 1 ? 1 : 0;
}

void PrintUsage(std::FILE *to, const char *program) {
  std::fprintf(to,
               "usage: %s RESULT_PIPE MESSAGE_PIPE START_BY\n"
               "  the pipes are FIFOs in %s (SONIVEX_PIPE_DIR); START_BY is AddIn, Spirit "
               "or Subtitle\n",
               program, platform::PipeFolder().c_str());
}

}  // namespace

int SonivexMain(int argc, char **argv) {
  InstallCrashFilter();
  platform::IgnoreBrokenPipeSignal();
  StartSignalHandling();

  const char *program = argc > 0 ? argv[0] : "Sonivex";
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout, program);
    return 0;
  }
  if (argc > 1 && argv[1][0] == '-') {
    std::fprintf(stderr, "%s: unknown option %s\n", program, argv[1]);
    PrintUsage(stderr, program);
    return 1;
  }
  if (argc < 4) {
    std::fprintf(stderr, "%s: %d of its 3 arguments given\n", program, argc > 0 ? argc - 1 : 0);
    PrintUsage(stderr, program);
    return 1;
  }
  std::string resultPath, messagePath, error;
  if (!platform::PipePath(argv[1], &resultPath, &error) ||
      !platform::PipePath(argv[2], &messagePath, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  SetUpLogging(argv[0]);
  std::unique_ptr<DeviceHost> deviceHost = CreateDeviceHost();
  if (!deviceHost) return 1;
  const RouteConfig &config = TheRouteConfig();
  ServiceState &state = State();
  state.clientKind = config.client_kind;

  ConsolePrint("结果显示地址 %s \n", ReadResultShowAddress().c_str());

  state.startBy = argv[3];
  ConsolePrint("startBy %s pipeName %s pipeMsgName %s \n", state.startBy.c_str(),
               resultPath.c_str(), messagePath.c_str());

  state.audioFolder = ReadAudioStorePath() + "/" + state.startBy + "Sound/";

  if (!platform::RegularFileExists(config.route_config_path)) {
    ConsolePrint("%d \n", 80);
    CreateConfigFile();
  } else {
    ConsolePrint("%d \n", 86);
  }

  SetDeviceHost(std::move(deviceHost));
  EngineEnvironment environment = ServiceEngineEnvironment();
  environment.deviceClosed = [] { RequestShutdown(EndAfterClosedMicrophone); };
  SetEngineEnvironment(std::move(environment));
  InstallHotWordClient();
  state.deviceCount = TheDeviceHost().DeviceCount();
  ApplyStartByLimit(state);
  state.currentEngine = ReadCurrentEngine();

  EnsureSpeakerNameFile();

  WaitForPipes(resultPath, messagePath);
  errno = 0;
  SetMessagePipeHandle(platform::OpenPipeForReading(messagePath));
  ConsolePrint("error: %d \n", errno);
  TheResultPipe().SetHandle(platform::OpenPipeForWriting(resultPath));
  g_pipesOpen = true;

  // Commands that arrive during start-up wait until its devices are open and in the
  // table, so the front end may send them as soon as the pipes are connected.
  std::unique_lock<std::recursive_mutex> startUp(DeviceOperationsMutex());
  if (state.clientKind == 2 && SpeakerIdReader()) std::thread(SpeakerIdReader()).detach();

  int threadError = 0;
  try {
    std::thread(CommandReaderThread).detach();
  } catch (const std::system_error &e) {
    threadError = e.code().value();
  }
  ConsolePrint("error: %d \n", threadError);

  StartAllDevicesLocked();
  LoadMinVolumes();
  startUp.unlock();
  PrintMinVolumes();

  StartConsoleKeyReader();
  RunShutdownWhenRequested();
}

}  // namespace ASR
