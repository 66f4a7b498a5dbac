#include "platform/dl/dynamic_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform {
namespace {
std::atomic<int> g_references{0};
thread_local std::string g_loader_message;
}  // namespace

void *OpenLibrary(const char *path) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const int saved = errno;
    const char *message = dlerror();
    g_loader_message = message != nullptr ? message : "";
    errno = saved;  // the caller reports it
    return nullptr;
  }
  g_references.fetch_add(1, std::memory_order_relaxed);
  return library;
}

void *LibrarySymbol(void *library, const char *name) {
  // A null handle would mean the global scope to dlsym.
  if (library == nullptr || name == nullptr) return nullptr;
  dlerror();  // clear a stale message so a null result is judged on its own
  return dlsym(library, name);
}

int CloseLibrary(void *library) {
  if (library == nullptr) return -1;
  const int result = dlclose(library);
  if (result == 0) g_references.fetch_sub(1, std::memory_order_relaxed);
  return result;
}

const char *LoaderMessage() {
  return g_loader_message.c_str();
}

int OpenLibraryReferences() {
  return g_references.load(std::memory_order_relaxed);
}

}  // namespace platform
