// Writes that fail half-way and writers in two processes at once.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"
#include "platform/profile/tests/profile_test_util.h"

namespace {

using profile_test::ReadBytes;
using profile_test::TempFolder;
using profile_test::WriteBytes;

// Runs `body` in a child process and returns its exit code (-1 when it did not exit).
template <typename Body>
pid_t Spawn(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> FolderEntries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The file-size limit makes the temporary file's write fail part of the way through, as
// a full disk would; it works for root too, unlike a read-only folder.
TEST(ProfileWriteSafety, WriteFailingHalfWayLeavesTheOldFile) {
  TempFolder dir;
  const std::string path = dir.File("routeConfig.ini");
  std::string old = "[keep]\r\n";
  for (int i = 0; i < 100; ++i) old += "key" + std::to_string(i) + "=value\r\n";
  WriteBytes(path, old);

  const pid_t child = Spawn([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    std::string error;
    const bool ok =
        platform::WriteProfileString(path, "keep", "big", std::string(64 * 1024, 'x'), &error);
    if (ok) return 1;
    return error.find("File too large") != std::string::npos ? 0 : 2;
  });
  ASSERT_EQ(Wait(child), 0);
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"routeConfig.ini"});

  // A file that did not exist before a failed write does not exist after it either.
  const std::string fresh = dir.File("fresh.ini");
  const pid_t second = Spawn([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    return platform::WriteProfileString(fresh, "s", "k", std::string(64 * 1024, 'x')) ? 1 : 0;
  });
  ASSERT_EQ(Wait(second), 0);
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(ProfileWriteSafety, TwoProcessesWritingLoseNothing) {
  TempFolder dir;
  const std::string path = dir.File("shared.ini");
  WriteBytes(path, "; both processes add their keys here\r\n[shared]\r\n");
  constexpr int kWrites = 200;
  std::vector<pid_t> children;
  for (const char *who : {"a", "b"}) {
    children.push_back(Spawn([&] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = std::string(who) + std::to_string(i);
        if (!platform::WriteProfileString(path, "shared", key, std::to_string(i))) return 1;
        // Each process also rewrites one key of its own, so existing lines change too.
        if (!platform::WriteProfileString(path, "last", who, std::to_string(i))) return 1;
      }
      return 0;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);

  const std::vector<platform::ProfileEntry> shared = platform::ReadProfileSection(path, "shared");
  EXPECT_EQ(shared.size(), 2u * kWrites);
  for (const char *who : {"a", "b"}) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = std::string(who) + std::to_string(i);
      EXPECT_EQ(platform::ReadProfileString(path, "shared", key, "lost", 200), std::to_string(i))
          << key;
    }
    EXPECT_EQ(platform::ReadProfileString(path, "last", who, "lost", 200),
              std::to_string(kWrites - 1));
  }
  EXPECT_EQ(ReadBytes(path).rfind("; both processes add their keys here\r\n[shared]\r\n", 0), 0u);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"shared.ini"});
}

}  // namespace
