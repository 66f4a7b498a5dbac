// A temporary NIMBREL_HOME for the client library's tests: bin/ with links to chosen test
// back ends, conf/Qalvo_SDK_log.conf sending the library's log to one file per test process,
// and access to the back ends' recorded calls.
#pragma once

#include <string>

#include "backend_control.h"

// One test back end, opened by the test itself so that its recorded calls can be read. The
// client library loading the same file gets this very instance.
class Backend {
 public:
  explicit Backend(const std::string &path);
  void Reset() const { reset_(); }
  std::string Calls() const { return calls_(); }
  void SetCode(const char *op, int code) const { set_code_(op, code); }

 private:
  StandinResetFn reset_ = nullptr;
  StandinCallsFn calls_ = nullptr;
  StandinSetCodeFn set_code_ = nullptr;
};

class TestHome {
 public:
  // Creates the folders and sets NIMBREL_HOME; `home_suffix` is appended to the value ("/").
  explicit TestHome(const std::string &home_suffix = "");
  ~TestHome();
  TestHome(const TestHome &) = delete;
  TestHome &operator=(const TestHome &) = delete;

  const std::string &path() const { return path_; }
  // Links `file` (e.g. "libTalvexLocal.so") from the complete or incomplete build into bin/.
  void LinkBackend(const std::string &file, bool complete = true) const;
  void LinkAllComplete() const;
  // Links the library at `target` into bin/ as `file`.
  void Link(const std::string &target, const std::string &file) const;
  // Writes `text` to `relative` under the home.
  void Write(const std::string &relative, const std::string &text) const;

 private:
  std::string path_;
};

// Where the library logs once its logger is set up (the same file for the whole process).
std::string LogFilePath();
// Log text written since the last call (empty before the logger is set up).
std::string TakeNewLog();

std::string CompleteBackendPath(const std::string &file);
std::string IncompleteBackendPath(const std::string &file);
