// libTalvexProxy.so as a caller sees it: loaded at run time, bound by name, recognising
// against the stand-in server program in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "proxy_test_home.h"
#include "qalvo_sdk.h"

namespace {

// The stand-in server program, started on a free port.
class ServerProgram {
 public:
  // Starts the server as a child process whose stdout is a pipe. With --port 0 the port is unknown
  // in advance, so it is read from the child's first line. If the pipe, the start or the parse
  // fails, port_ stays 0, which the test asserts against.
  ServerProgram() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(STANDIN_PROGRAM, STANDIN_PROGRAM, "--port", "0", static_cast<char *>(nullptr));
      // This runs only if execl fails. It ends the child at once, so the child never runs the
      // test's code; the parent then reads end-of-file and the port stays 0.
      _exit(127);
    }
    close(out[1]);
    FILE *in = fdopen(out[0], "r");
    char line[128] = "";
    unsigned port = 0;
    if (in != nullptr && fgets(line, sizeof(line), in) != nullptr &&
        sscanf(line, "listening on 127.0.0.1:%u", &port) == 1) {
      port_ = static_cast<int>(port);
    }
    if (in != nullptr) fclose(in);
  }
  // Terminates the child and waits for it, so no server process outlives the test.
  ~ServerProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

template <typename Fn>
Fn Bind(void *library, const char *name) {
  // dlsym gives null for a name the library does not export, and the test checks every bound
  // pointer for that.
  return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

TEST(SharedLibrary, LoadsBindsAndRecognises) {
  proxytest::TestHome::Get().Use();
  ServerProgram server;
  ASSERT_GT(server.port(), 0) << "the stand-in program did not start";

  // RTLD_NODELETE keeps the library mapped even after the dlclose at the end of the test.
  void *library = dlopen(PROXY_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  // Internal C++ symbols must not be reachable by name: a caller should find only the tvx_proxy_
  // functions.
  EXPECT_EQ(dlsym(library, "_ZN5proxy11TalvexProxy8InstanceEv"), nullptr);
  EXPECT_EQ(dlsym(library, "GetMachineId"), nullptr);

  auto init = Bind<Qalvo_InitFn>(library, "tvx_proxy_Init");
  auto end = Bind<Qalvo_EndFn>(library, "tvx_proxy_End");
  auto start = Bind<Qalvo_SessionStartFn>(library, "tvx_proxy_SessionStart");
  auto stop = Bind<Qalvo_SessionStopFn>(library, "tvx_proxy_SessionStop");
  auto recognize = Bind<Qalvo_RecognizeFn>(library, "tvx_proxy_Recognize");
  auto get = Bind<Qalvo_GetRecogResultFn>(library, "tvx_proxy_GetRecogResult");
  auto release = Bind<Qalvo_FreeRecogResultFn>(library, "tvx_proxy_FreeRecogResult");
  ASSERT_TRUE(init && end && start && stop && recognize && get && release);

  ASSERT_EQ(init(("127.0.0.1:" + std::to_string(server.port())).c_str()), QALVO_ERR_NONE);
  int h = 0;
  ASSERT_EQ(start("freetalk", &h), QALVO_ERR_NONE);
  // The first session of a freshly loaded library gets handle 10000.
  EXPECT_EQ(h, 10000);
  std::string audio(32000, '\x01');  // two seconds of 8 kHz 16-bit audio
  int status = 0;
  ASSERT_EQ(recognize(h, audio.data(), static_cast<int>(audio.size()), 0, &status), QALVO_ERR_NONE);
  EXPECT_NE(status & QALVO_RECOG_STATUS_RESULT_READY, 0);
  Qalvo_RecogResult *result = nullptr;
  ASSERT_EQ(get(h, &result), QALVO_ERR_NONE);
  ASSERT_EQ(result->nEngineType, QALVO_ENGINE_FREETALK);
  ASSERT_GE(result->sFreetalkResult.nSegmentCount, 1);
  ASSERT_GE(result->sFreetalkResult.pSegmentList[0].nResultCount, 1);
  // The 2.00 seconds in the expected text is 32000 bytes divided by 16000 bytes per second.
  EXPECT_STREQ(result->sFreetalkResult.pSegmentList[0].pSentenceResults[0].pszText,
               "第1段 语音 2.00 秒");
  EXPECT_EQ(release(h, &result), QALVO_ERR_NONE);
  EXPECT_EQ(stop(h), QALVO_ERR_NONE);
  EXPECT_EQ(end(), QALVO_ERR_NONE);
  dlclose(library);
}
