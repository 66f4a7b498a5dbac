// The logger is process-wide, as is log4cpp's configuration, so each test leaves the root
// category as it found it. ctest runs every test in a process of its own.
#include "logger.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <log4cpp/Appender.hh>
#include <log4cpp/Category.hh>

#include <fstream>
#include <regex>
#include <string>

#include "platform/fs/whole_file.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads at most 64 << 20 = 67,108,864 bytes of the log; the call's result is not checked, so the
// tests judge only the text it leaves.
std::string ReadFile(const std::string &path) {
  std::string text;
  platform::ReadWholeFile(path, size_t{64} << 20, text);
  return text;
}

struct TempDir : morvik_test::TempDir {
  // A scratch folder given the name "logger_test"; Put and File from the base write and locate
  // files inside it.
  TempDir() : morvik_test::TempDir("logger_test") {}

  // A log4cpp configuration that sends every line at DEBUG and up to out.log in this folder,
  // as "priority|category|message"; its path.
  std::string FileLogConf() const {
    // With the pattern %p|%c|%m%n, an INFO line in category TalvexProxy reads
    // "INFO|TalvexProxy|<message>", which is why the expected patterns below escape the bars as
    // \\|.
    Put("log.conf",
        "log4cpp.rootCategory=DEBUG, file\n"
        "log4cpp.appender.file=FileAppender\n"
        "log4cpp.appender.file.fileName=" +
            File("out.log") +
            "\n"
            "log4cpp.appender.file.layout=PatternLayout\n"
            "log4cpp.appender.file.layout.ConversionPattern=%p|%c|%m%n\n");
    return File("log.conf");
  }
};

// Before Init, Log sends the formatted text to stdout with only a newline added: no priority, time
// or category.
TEST(Logger, PrintsToStdoutBeforeInit) {
  Logger logger;
  testing::internal::CaptureStdout();
  logger.Log(Logger::kError, "%d : (%s:%d) lost %s", 42, "unit.cpp", 7, "frame");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "42 : (unit.cpp:7) lost frame\n");
}

TEST(Logger, MacroBuildsPrefixWithBaseName) {
  // The global logger of this test process is not inited: the line goes to stdout.
  testing::internal::CaptureStdout();
  LOG_WARN("value %d", 5);
  std::string out = testing::internal::GetCapturedStdout();
  std::regex want("^" + std::to_string(getpid()) + R"( : \(logger_test\.cpp:\d+\) value 5\n$)");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

// Unlike Log, a trace scope before Init writes nothing, neither on entering nor on leaving.
TEST(Logger, TraceScopeSilentBeforeInit) {
  testing::internal::CaptureStdout();
  { TRACE_SCOPE("network::Test::Silent"); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Logger, MissingPropertiesFileFallsBackToConsole) {
  // Clears the root first so the console appender checked at the end can only have come from
  // Init's fallback.
  log4cpp::Category::getRoot().removeAllAppenders();
  Logger logger;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A configuration file that cannot be read still leaves the logger inited, with a console
  // appender that passes DEBUG lines, and a notice on stdout.
  logger.Init("/nonexistent/Qalvo_SDK_log.conf", "TalvexProxy");
  logger.Log(Logger::kDebug, "%d : (%s:%d) hello %s", 1, "x.cpp", 2, "debug");
  logger.Log(Logger::kError, "%d : (%s:%d) hello %s", 1, "x.cpp", 3, "error");
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(logger.inited());
  EXPECT_NE(err.find("log4cpp configure error!\n"), std::string::npos) << err;
  EXPECT_NE(out.find("is not inited\n"), std::string::npos) << out;
  // "%-7p: %-14d{%m-%d %H:%M:%S,%l}: %c * %t : %m%n"
  std::regex debug_line(
      R"(DEBUG  : \d\d-\d\d \d\d:\d\d:\d\d,\d{3}\s*: TalvexProxy \* \S+ : 1 : \(x\.cpp:2\) hello debug\n)");
  // The pattern's %-7p pads the priority to seven characters, so "ERROR" is followed by two spaces
  // before ": "; the thread field %t is matched loosely as \S+.
  std::regex error_line(
      R"(ERROR  : \d\d-\d\d \d\d:\d\d:\d\d,\d{3}\s*: TalvexProxy \* \S+ : 1 : \(x\.cpp:3\) hello error\n)");
  EXPECT_TRUE(std::regex_search(out, debug_line)) << out;
  EXPECT_TRUE(std::regex_search(out, error_line)) << out;
  EXPECT_NE(log4cpp::Category::getRoot().getAppender("console"), nullptr);
  log4cpp::Category::getRoot().removeAllAppenders();
}

TEST(Logger, ExistingConsoleAppenderIsNotAddedTwice) {
  TempDir dir;
  // Puts "console" on the root, then fails on a category naming an undefined appender.
  const std::string conf = dir.path() + "/log.conf";
  std::ofstream(conf) << "log4cpp.rootCategory=DEBUG, console\n"
                         "log4cpp.appender.console=ConsoleAppender\n"
                         "log4cpp.appender.console.layout=BasicLayout\n"
                         "log4cpp.category.sub=DEBUG, undefined\n";
  // Only the configuration's own console appender may be on the root when Init looks for one.
  log4cpp::Category::getRoot().removeAllAppenders();
  Logger logger;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  logger.Init(conf.c_str(), "Qalvo_SDK");
  std::string err = testing::internal::GetCapturedStderr();
  // The captured stdout is discarded; the capture must still be ended so gtest restores the
  // stream.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(logger.inited());
  EXPECT_NE(err.find("log4cpp configure error!"), std::string::npos) << err;
  EXPECT_NE(err.find("log4cpp console already exists, not need create"), std::string::npos) << err;
  log4cpp::Category::getRoot().removeAllAppenders();
}

TEST(Logger, ConfiguredFileAppenderGetsLinesAndTraceScopes) {
  TempDir dir;
  const std::string conf = dir.FileLogConf();
  const std::string log = dir / "out.log";
  // The process-wide logger, not yet inited here because each test runs in a process of its own.
  Logger &logger = GetLogger();
  testing::internal::CaptureStdout();
  // Per the patterns, TRACE_SCOPE logs its enter and leave lines at NOTICE, DEBUG_TRACE_SCOPE at
  // DEBUG, and leaving adds the elapsed milliseconds.
  logger.Init(conf.c_str(), "TalvexProxy");
  { TRACE_SCOPE("TalvexProxy::Init"); }
  { DEBUG_TRACE_SCOPE("network::Channel::Read"); }
  logger.Init(conf.c_str(), "Other");  // second Init only reports itself
  // The patterns expect category TalvexProxy throughout, so the second Init's name "Other" is not
  // taken up.
  LOG_INFO("after %s", "init");
  testing::internal::GetCapturedStdout();

  std::string text = ReadFile(log);
  const std::string pid = std::to_string(getpid());
  const std::string patterns[] = {
      "NOTICE\\|TalvexProxy\\|" + pid +
          R"( : \(logger_test\.cpp:\d+\) enter into TalvexProxy::Init\n)",
      "NOTICE\\|TalvexProxy\\|" + pid + R"( : leave TalvexProxy::Init with \d+ ms\n)",
      "DEBUG\\|TalvexProxy\\|" + pid +
          R"( : \(logger_test\.cpp:\d+\) enter into network::Channel::Read\n)",
      "DEBUG\\|TalvexProxy\\|" + pid + R"( : leave network::Channel::Read with \d+ ms\n)",
      "NOTICE\\|TalvexProxy\\|" + pid +
          R"( : \(logger\.cpp:\d+\) logger\(0x[0-9a-f]+\) is already inited\n)",
      "INFO\\|TalvexProxy\\|" + pid + R"( : \(logger_test\.cpp:\d+\) after init\n)",
  };
  // regex_search finds each line anywhere in the file, so the order of the lines is not asserted.
  for (const auto &p : patterns) {
    EXPECT_TRUE(std::regex_search(text, std::regex(p))) << p << "\n--- log ---\n" << text;
  }
  log4cpp::Category::getRoot().removeAllAppenders();
}

// An Init's own trace scope opens before the logger is set up and leaves after: its leaving
// is logged.
TEST(Logger, TraceScopeOpenedBeforeInitLogsItsLeaving) {
  TempDir dir;
  const std::string conf = dir.FileLogConf();
  const std::string log = dir / "out.log";
  Logger &logger = GetLogger();
  // A logger inited earlier in the process would log the enter line and break the expectation
  // below.
  ASSERT_FALSE(logger.inited());
  testing::internal::CaptureStdout();
  {
    TRACE_SCOPE("TalvexProxy::Init");
    logger.Init(conf.c_str(), "TalvexProxy");
  }
  testing::internal::GetCapturedStdout();
  const std::string text = ReadFile(log);
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::regex_search(text, std::regex("NOTICE\\|TalvexProxy\\|" + pid +
                                                 R"( : leave TalvexProxy::Init with \d+ ms\n)")))
      << text;
  // Entering happened while the logger was not inited, and trace scopes are silent then, so only
  // the leave line reaches the file.
  EXPECT_EQ(text.find("enter into TalvexProxy::Init"), std::string::npos) << text;
  log4cpp::Category::getRoot().removeAllAppenders();
}

}  // namespace
