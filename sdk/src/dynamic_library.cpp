/*
 * Wraps dlopen, dlsym and dlclose for the back-end libraries. It keeps a process-wide count of
 * open references and, for each thread, the loader's text for that thread's last failed open.
 */
#include "dynamic_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {
std::atomic<int> g_references{0};
thread_local std::string g_loader_message;
}  // namespace

void *os_load_library(const char *path) {
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    // errno is saved around dlerror so the caller can still report the open's own errno. The
    // message is kept per thread so that failures on different threads do not mix.
    int saved = errno;
    const char *message = dlerror();
    g_loader_message = message != nullptr ? message : "";
    errno = saved;  // the caller reports it
    return nullptr;
  }
  g_references.fetch_add(1, std::memory_order_relaxed);
  return module;
}

void *os_get_proc(void *module, const char *name) {
  dlerror();  // clear a stale message so a null result is judged on its own
  return dlsym(module, name);
}

int os_free_library(void *module) {
  if (module == nullptr) return -1;
  int result = dlclose(module);
  // The count drops only when dlclose succeeds, matching the increment made on a successful open.
  if (result == 0) g_references.fetch_sub(1, std::memory_order_relaxed);
  return result;
}

const char *os_library_error() {
  return "no find library";
}

const char *os_loader_message() {
  return g_loader_message.c_str();
}

int os_library_references() {
  return g_references.load(std::memory_order_relaxed);
}
