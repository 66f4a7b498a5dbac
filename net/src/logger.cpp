/*
 * Wraps log4cpp behind one process-wide Logger. Init reads a property file, using a fixed default
 * name when no path is given. If that fails, it adds a console appender at DEBUG to the root
 * category. It then binds the main category and two derived ones and marks the logger ready.
 * Before Init, LogV prints to stdout and WouldLog accepts every priority. TraceScope logs the
 * entry to and exit from a scope, with the milliseconds spent.
 */
#include "logger.h"

#include <log4cpp/Appender.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
constexpr const char *kConsolePattern = "%-7p: %-14d{%m-%d %H:%M:%S,%l}: %c * %t : %m%n";
constexpr const char *kConsoleName = "console";
}  // namespace

Logger &GetLogger() {
  // A function-local static, so the logger is built on first use and its construction is
  // thread-safe under C++11.
  static Logger logger;
  return logger;
}

void Logger::Init(const char *path, const char *name) {
  if (inited()) {
    Log(kNotice, "%d : (%s:%d) logger(0x%" PRIxPTR ") is already inited\n",
        static_cast<int>(getpid()), logger_detail::BaseName(__FILE__), __LINE__,
        reinterpret_cast<uintptr_t>(this));
    return;
  }
  printf("logger(0x%" PRIxPTR ") is not inited\n", reinterpret_cast<uintptr_t>(this));
  fflush(stdout);

  const std::string category_name = name != nullptr ? name : "";
  try {
    log4cpp::PropertyConfigurator::configure(path != nullptr ? path : "nimbrel_log.conf");
  } catch (const log4cpp::ConfigureFailure &failure) {
    std::cerr << "log4cpp configure error!\n" << failure.what() << std::endl;
    log4cpp::Category &root = log4cpp::Category::getRoot();
    // A console appender left by an earlier failed configure is reused rather than added a second
    // time.
    if (root.getAppender(kConsoleName) != nullptr) {
      std::cerr << "log4cpp " << kConsoleName << " already exists, not need create" << std::endl;
    } else {
      auto *appender = new log4cpp::OstreamAppender(kConsoleName, &std::cout);
      auto *layout = new log4cpp::PatternLayout();
      layout->setConversionPattern(kConsolePattern);
      appender->setLayout(layout);
      root.addAppender(appender);
      root.setPriority(log4cpp::Priority::DEBUG);
    }
  }
  main_ = &log4cpp::Category::getInstance(category_name);
  bd_ = &log4cpp::Category::getInstance(category_name + "_bd");
  dr_ = &log4cpp::Category::getInstance(category_name + ".dr");
  // Set only after all three categories are bound, so a caller that sees the logger ready finds
  // main_ already set.
  inited_.store(true, std::memory_order_release);
}

bool Logger::WouldLog(int priority) const {
  return !inited() || main_->isPriorityEnabled(priority);
}

void Logger::Log(int priority, const char *format, ...) {
  va_list args;
  va_start(args, format);
  LogV(priority, format, args);
  va_end(args);
}

void Logger::LogV(int priority, const char *format, va_list args) {
  if (!inited()) {
    vprintf(format, args);
    printf("\n");
    return;
  }
  if (main_->isPriorityEnabled(priority)) main_->logva(priority, format, args);
}

TraceScope::TraceScope(const char *name, const char *file, int line, int priority)
    : name_(name), file_(file), line_(line), priority_(priority) {
  Logger &logger = GetLogger();
  // A scope whose priority a ready logger leaves out costs one check. Any other is timed: a
  // scope that opens before the logger is set up (an Init's own scope) logs its leaving
  // when the logger is ready by then.
  if (logger.inited() && !logger.WouldLog(priority_)) return;
  timed_ = true;
  start_.NowMs();
  if (logger.inited()) {
    logger.Log(priority_, "%d : (%s:%d) enter into %s", static_cast<int>(getpid()),
               logger_detail::BaseName(file_), line_, name_);
  }
}

TraceScope::~TraceScope() {
  // Only scopes the constructor timed log their leaving. The inited check is repeated because a
  // scope may open before Init and close after it.
  if (!timed_) return;
  Timestamp end;
  end.NowMs();
  Logger &logger = GetLogger();
  if (logger.inited() && logger.WouldLog(priority_)) {
    logger.Log(priority_, "%d : leave %s with %ld ms", static_cast<int>(getpid()), name_,
               static_cast<long>(end.Diff(start_)));
  }
}
