// Result lines from eight engine threads and error lines from two more, 10,000 lines in
// all, through a non-blocking one-page pipe whose reader is slow: nearly every write is
// partial, and only the writer lock keeps the lines whole and apart.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/CommonSrc/DeviceHost.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceDevices.h"
#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

constexpr int kResultThreads = 8;
constexpr int kErrorThreads = 2;
constexpr int kLinesPerThread = 1000;

// Keeps the service's console prints (one per line written) out of the test log.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Parsing helpers: Take consumes a literal, Until the text up to a delimiter (and the
// delimiter). Both leave `s` unchanged when they fail.
bool Take(std::string_view &s, std::string_view literal) {
  if (s.substr(0, literal.size()) != literal) return false;
  s.remove_prefix(literal.size());
  return true;
}

bool Until(std::string_view &s, char delimiter, std::string *out) {
  size_t at = s.find(delimiter);
  if (at == std::string_view::npos) return false;
  *out = std::string(s.substr(0, at));
  s.remove_prefix(at + 1);
  return true;
}

// Padding that varies per line so lines run from a few bytes to well past a pipe page.
std::string Padding(int thread, int i) {
  return std::string(static_cast<size_t>((i * 7919 + thread * 104729) % 9000), 'a' + thread);
}

TEST(ResultPipeThreads, LinesStayWholeUnderConcurrentWriters) {
  settings_test::TempFolder docs;
  settings_test::ScopedEnv env("XDG_DOCUMENTS_DIR", docs.path().c_str());
  // Thread 7's speaker id has a person name; the others report their device's role.
  settings_test::WriteBytes(TheRouteConfig().speaker_name_path,
                            settings_test::Gbk("[单麦多人设置]\r\n0007=讲者\r\n"));

  ASR::DeviceTable &table = ASR::Devices();
  {
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    for (int t = 0; t < kResultThreads; ++t) {
      std::string role = "R" + std::to_string(t);
      table.deviceMap[1000 + t] = ASR::MakeDeviceInfo(1, "Mic", role, "", "");
    }
  }

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  ASR::TheResultPipe().SetHandle(fds[1]);

  std::string received;
  std::thread reader([&] {
    char buf[1500];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  {
    QuietStdout quiet;
    std::vector<std::thread> writers;
    for (int t = 0; t < kResultThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          std::string text = "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) +
                             ",\"pad\":\"" + Padding(t, i) + "\"}";
          ASR::OnEngineResult(1000 + t, ASR::CHANNEL_MONO, static_cast<uint16_t>(t),
                              "/s/" + std::to_string(t) + ".mp3", text.c_str(),
                              static_cast<int>(text.size()));
        }
      });
    }
    for (int t = 0; t < kErrorThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          std::string text = "e" + std::to_string(t) + " " + std::to_string(i) + " " +
                             Padding(kResultThreads + t, i);
          EXPECT_TRUE(ASR::SendErrorMessage(text.c_str(), -4));
        }
      });
    }
    for (auto &w : writers) w.join();
  }
  ASR::TheResultPipe().SetHandle(-1);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  {
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    table.deviceMap.clear();
  }

  const std::string speaker = settings_test::Gbk("讲者");
  std::set<std::pair<int, int>> seen;
  size_t start = 0, lines = 0;
  while (start < received.size()) {
    size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line has no line feed";
    std::string_view line(received.data() + start, end - start);
    start = end + 1;
    ++lines;
    std::string name, pad, path, t, i;
    if (Take(line, "{\"name\":\"") && Until(line, '"', &name) &&
        Take(line, ",\"asrType\":\"4\",\"soundPath\":\"") && Until(line, '"', &path) &&
        Take(line, ",\"msgType\":\"success\",\"t\":") && Until(line, ',', &t) &&
        Take(line, "\"i\":") && Until(line, ',', &i) && Take(line, "\"pad\":\"") &&
        Until(line, '"', &pad) && line == "}") {
      int thread = std::stoi(t), index = std::stoi(i);
      EXPECT_EQ(path, "/s/" + t + ".mp3");
      EXPECT_EQ(name, thread == 7 ? speaker : "R" + t);
      EXPECT_EQ(pad, Padding(thread, index));
      EXPECT_TRUE(seen.insert({thread, index}).second) << "twice: " << t << " " << i;
    } else if (Take(line, "{\"errorMsg\":\"e") && Until(line, ' ', &t) && Until(line, ' ', &i) &&
               Until(line, '"', &pad) && line == ",\"errorCode\":\"-4\",\"msgType\":\"error\"}") {
      int thread = kResultThreads + std::stoi(t), index = std::stoi(i);
      EXPECT_EQ(pad, Padding(thread, index));
      EXPECT_TRUE(seen.insert({thread, index}).second);
    } else {
      ADD_FAILURE() << "broken line near: " << std::string(line.substr(0, 200));
      return;
    }
  }
  EXPECT_EQ(lines, size_t{(kResultThreads + kErrorThreads) * kLinesPerThread});
  EXPECT_EQ(seen.size(), lines);
}

}  // namespace
