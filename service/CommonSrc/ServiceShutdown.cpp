/*
 * Holds one shut-down request behind a mutex: the first RequestShutdown stores its steps and
 * notifies, and RunShutdownWhenRequested waits for that and runs them.
 */
#include "service/CommonSrc/ServiceShutdown.h"

#include <condition_variable>
#include <mutex>

#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/ServiceExit.h"

namespace ASR {
namespace {

struct Request {
  std::mutex mutex;
  std::condition_variable requested;
  ShutdownSteps steps = nullptr;  // guarded by mutex
};

Request &TheRequest() {
  static Request request;
  return request;
}

}  // namespace

bool RequestShutdown(ShutdownSteps steps) {
  Request &request = TheRequest();
  {
    std::lock_guard<std::mutex> lock(request.mutex);
    // A later request keeps the first steps and answers false.
    if (request.steps != nullptr) return false;
    request.steps = steps;
  }
  TheResultPipe().GiveUpStalledWrites(kStalledWriteGrace);
  request.requested.notify_all();
  return true;
}

bool ShutdownRequested() {
  Request &request = TheRequest();
  std::lock_guard<std::mutex> lock(request.mutex);
  return request.steps != nullptr;
}

void RunShutdownWhenRequested() {
  Request &request = TheRequest();
  ShutdownSteps steps;
  {
    std::unique_lock<std::mutex> lock(request.mutex);
    // The predicate also covers a request recorded before the main thread starts waiting, and
    // spurious wakeups.
    request.requested.wait(lock, [&] { return request.steps != nullptr; });
    steps = request.steps;
  }
  // Run after the lock is released, so steps that call ShutdownRequested or RequestShutdown do not
  // deadlock on the non-recursive mutex.
  steps();
  // Steps end the process; should one return, the service still ends.
  ExitService(1);
}

}  // namespace ASR
