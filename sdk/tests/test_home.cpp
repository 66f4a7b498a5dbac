/*
 * Builds a temporary home with bin/ and conf/ directories, points NIMBREL_HOME at it, and writes a
 * logger configuration that sends the library's log to one file per process. TakeNewLog reads that
 * file incrementally through a file-level offset. Backend opens a test back end itself and binds
 * three control functions, aborting the test binary if the library or any of those functions is
 * missing.
 */
#include "test_home.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/whole_file.h"

namespace fs = std::filesystem;

namespace {

// Bytes of the log file already returned by TakeNewLog.
size_t g_log_read = 0;

template <typename Fn>
Fn Symbol(void *module, const char *name) {
  void *address = dlsym(module, name);
  if (address == nullptr) {
    ADD_FAILURE() << "test back end lacks " << name;
    // ADD_FAILURE records the message first, then the process stops, because no test can run
    // without the control functions.
    std::abort();
  }
  return reinterpret_cast<Fn>(address);
}

}  // namespace

Backend::Backend(const std::string &path) {
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
    std::abort();
  }
  reset_ = Symbol<StandinResetFn>(module, STANDIN_RESET);
  calls_ = Symbol<StandinCallsFn>(module, STANDIN_CALLS);
  set_code_ = Symbol<StandinSetCodeFn>(module, STANDIN_SET_CODE);
  // Clears the back end's recorded state, so each Backend starts from a fresh record.
  reset_();
}

std::string CompleteBackendPath(const std::string &file) {
  std::string path = STANDIN_COMPLETE_DIR "/";
  path += file;
  return path;
}

std::string IncompleteBackendPath(const std::string &file) {
  std::string path = STANDIN_INCOMPLETE_DIR "/";
  path += file;
  return path;
}

std::string LogFilePath() {
  return (fs::temp_directory_path() / ("qalvo_sdk_test." + std::to_string(getpid()) + ".log"))
      .string();
}

std::string TakeNewLog() {
  // The static initialiser runs once per process and registers removal of the log file at exit.
  static const bool cleanup = [] {
    return std::atexit([] {
             std::error_code ignored;
             fs::remove(LogFilePath(), ignored);
           }) == 0;
  }();
  (void)cleanup;
  std::string all;
  // Reads at most 256 << 20 = 268435456 bytes.
  platform::ReadWholeFile(LogFilePath(), size_t{256} << 20, all);
  // A file now shorter than the offset is read from the start again. For example, with the offset
  // at 500 and the file at 120 bytes, all 120 bytes are returned.
  if (all.size() < g_log_read) g_log_read = 0;
  std::string fresh = all.substr(g_log_read);
  g_log_read = all.size();
  return fresh;
}

TestHome::TestHome(const std::string &home_suffix) {
  std::string pattern = (fs::temp_directory_path() / "qalvo_home.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is passed.
  path_ = mkdtemp(pattern.data());
  fs::create_directories(path_ + "/bin");
  fs::create_directories(path_ + "/conf");
  std::ofstream(path_ + "/conf/Qalvo_SDK_log.conf")
      << "log4cpp.rootCategory=DEBUG, file\n"
      << "log4cpp.appender.file=FileAppender\n"
      << "log4cpp.appender.file.fileName=" << LogFilePath() << "\n"
      << "log4cpp.appender.file.layout=PatternLayout\n"
      << "log4cpp.appender.file.layout.ConversionPattern=%p %c %m%n\n";
  // Overwrites any earlier value, so the newest TestHome decides where the library looks.
  setenv("NIMBREL_HOME", (path_ + home_suffix).c_str(), 1);
  TakeNewLog();  // what earlier tests of this process logged is not ours
}

TestHome::~TestHome() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if the removal fails.
  fs::remove_all(path_, ignored);
}

void TestHome::LinkBackend(const std::string &file, bool complete) const {
  // create_symlink throws if bin/ already holds an entry of that name.
  fs::create_symlink(complete ? CompleteBackendPath(file) : IncompleteBackendPath(file),
                     path_ + "/bin/" + file);
}

void TestHome::LinkAllComplete() const {
  for (const char *file : {"libTalvexProxy.so", "libTalvexLocal.so", "libTalvexCluster.so"}) {
    LinkBackend(file);
  }
}

void TestHome::Link(const std::string &target, const std::string &file) const {
  fs::create_symlink(target, path_ + "/bin/" + file);
}

void TestHome::Write(const std::string &relative, const std::string &text) const {
  std::ofstream(path_ + "/" + relative) << text;
}
