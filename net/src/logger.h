// Logging of the speech libraries over log4cpp. Each shared library holds its own Logger
// (GetLogger) and initialises it once, before it starts any thread. Until then every
// message goes to standard output through printf; trace scopes stay silent.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdarg>

#include "timestamp.h"

namespace log4cpp {
class Category;
}

class Logger {
 public:
  // log4cpp priorities.
  static constexpr int kDebug = 700;
  static constexpr int kInfo = 600;
  static constexpr int kNotice = 500;
  static constexpr int kWarn = 400;
  static constexpr int kError = 300;

  // Configures log4cpp from the properties file at `path` ("nimbrel_log.conf" when null) and
  // takes the categories `name`, `name`_bd and `name`.dr. A file that cannot be used is not
  // an error: a console appender on the root category takes its place. A second call only
  // logs that the logger is already inited. Call once, before any thread logs.
  void Init(const char *path, const char *name);
  bool inited() const { return inited_.load(std::memory_order_acquire); }
  // Whether a line at `priority` would be written: always before Init (the printf
  // fallback), else when the category admits the priority. Lets callers skip the work of
  // building a line that would be dropped.
  bool WouldLog(int priority) const;

  // Any thread. `format` carries its own line prefix (see LOG_* below).
  void Log(int priority, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void LogV(int priority, const char *format, va_list args);

  log4cpp::Category *category() const { return main_; }

 private:
  log4cpp::Category *main_ = nullptr;
  log4cpp::Category *bd_ = nullptr;
  log4cpp::Category *dr_ = nullptr;
  std::atomic<bool> inited_{false};
};

// The process-wide logger of the shared object this code is linked into.
Logger &GetLogger();

namespace logger_detail {
// The part of a source path after its last separator.
constexpr const char *BaseName(const char *path) {
  const char *base = path;
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}
}  // namespace logger_detail

// Every line starts "pid : (file:line) ".
#define LOGGER_LINE(priority, fmt, ...)                                                           \
  do {                                                                                            \
    Logger &logger_line_ = ::GetLogger();                                                         \
    if (logger_line_.WouldLog(priority)) {                                                        \
      logger_line_.Log(priority, "%d : (%s:%d) " fmt, static_cast<int>(getpid()),                 \
                       ::logger_detail::BaseName(__FILE__), __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                             \
  } while (0)
#define LOG_DEBUG(fmt, ...) LOGGER_LINE(Logger::kDebug, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(fmt, ...) LOGGER_LINE(Logger::kInfo, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_NOTICE(fmt, ...) LOGGER_LINE(Logger::kNotice, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(fmt, ...) LOGGER_LINE(Logger::kWarn, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERROR(fmt, ...) LOGGER_LINE(Logger::kError, fmt __VA_OPT__(, ) __VA_ARGS__)

// Logs "enter into <name>" when built and "leave <name> with <n> ms" when destroyed, at
// NOTICE (TraceScope) or DEBUG (DebugTraceScope), only once the logger is inited.
// `name` and `file` must be static texts.
class TraceScope {
 public:
  TraceScope(const char *name, const char *file, int line, int priority = Logger::kNotice);
  ~TraceScope();
  TraceScope(const TraceScope &) = delete;
  TraceScope &operator=(const TraceScope &) = delete;

 private:
  const char *name_;
  const char *file_;
  int line_;
  int priority_;
  bool timed_ = false;  // the clock was read at the start
  Timestamp start_;
};

class DebugTraceScope : public TraceScope {
 public:
  DebugTraceScope(const char *name, const char *file, int line)
      : TraceScope(name, file, line, Logger::kDebug) {}
};

#define LOGGER_CONCAT_INNER(a, b) a##b
#define LOGGER_CONCAT(a, b) LOGGER_CONCAT_INNER(a, b)
#define TRACE_SCOPE(name) TraceScope LOGGER_CONCAT(trace_scope_, __LINE__)(name, __FILE__, __LINE__)
#define DEBUG_TRACE_SCOPE(name) \
  DebugTraceScope LOGGER_CONCAT(trace_scope_, __LINE__)(name, __FILE__, __LINE__)
