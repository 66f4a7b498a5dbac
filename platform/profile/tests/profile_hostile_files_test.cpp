// Files as users' machines produce them: links that lead nowhere or in a circle, devices,
// FIFOs and folders where a file should be, files far too large. Each case runs in a child
// process with a deadline, so that one that hangs or spins fails instead of stalling.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"
#include "platform/profile/tests/profile_test_util.h"
#include "tests/support/guarded_child.h"

namespace {

namespace fs = std::filesystem;
using morvik_test::RunGuarded;
using profile_test::ReadBytes;
using profile_test::TempFolder;
using profile_test::WriteBytes;

// What a read of [s] k (default "d") and then a write of [s] k = "new" through `path` give:
// "<value read>|<ok or refused>|<error>".
std::string ReadThenWrite(const std::string &path) {
  const std::string value = platform::ReadProfileString(path, "s", "k", "d", 200);
  std::string error;
  const bool ok = platform::WriteProfileString(path, "s", "k", "new", &error);
  return value + "|" + (ok ? "ok" : "refused") + "|" + error;
}

TEST(ProfileHostileFiles, LinksThatLeadNowhereAreFollowedOrRefusedAtOnce) {
  TempFolder dir;
  fs::create_symlink(dir.File("target.ini"), dir.File("dangling.ini"));
  fs::create_symlink("dangling.ini", dir.File("to-dangling.ini"));
  fs::create_symlink(dir.File("none/target.ini"), dir.File("into-missing-folder.ini"));
  fs::create_symlink("loop-b.ini", dir.File("loop-a.ini"));
  fs::create_symlink("loop-a.ini", dir.File("loop-b.ini"));
  const struct {
    const char *link;
    const char *want;  // "ok", or what the refusal says
  } cases[] = {
      // Followed: the file is made where the link leads, as an editor makes it.
      {"dangling.ini", "ok"},
      {"to-dangling.ini", "ok"},
      {"into-missing-folder.ini", "No such file or directory"},
      {"loop-a.ini", "Too many levels of symbolic links"},
  };
  for (const auto &c : cases) {
    fs::remove(dir.File("target.ini"));
    const std::string link = dir.File(c.link);
    const std::optional<std::string> got = RunGuarded([&] { return ReadThenWrite(link); });
    ASSERT_TRUE(got.has_value()) << c.link << ": the write did not end";
    if (std::string(c.want) == "ok") {
      EXPECT_EQ(*got, "d|ok|") << c.link;
      EXPECT_TRUE(fs::is_symlink(link)) << c.link;
      EXPECT_EQ(ReadBytes(dir.File("target.ini")), "[s]\r\nk=new\r\n") << c.link;
      EXPECT_EQ(platform::ReadProfileString(link, "s", "k", "d", 200), "new") << c.link;
    } else {
      EXPECT_EQ(got->rfind("d|refused|", 0), 0u) << *got;
      EXPECT_NE(got->find(c.want), std::string::npos) << *got;
      EXPECT_TRUE(fs::is_symlink(link)) << c.link;
    }
  }
  EXPECT_FALSE(fs::exists(dir.File("none")));
}

TEST(ProfileHostileFiles, OnlyRegularFilesUpToTheLimitAreReadOrWritten) {
  TempFolder dir;
  const std::string fifo = dir.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.File("zero.ini"));
  fs::create_directory(dir.File("folder.ini"));
  // A comment fills the file up to its size; the key comes first, so a reader that took
  // the file would find it.
  const auto sized = [](size_t size) {
    std::string bytes = "[s]\r\nk=v\r\n;";
    bytes += std::string(size - bytes.size() - 2, 'x') + "\r\n";
    return bytes;
  };
  const std::string large = sized(platform::kProfileSizeLimit + 1);
  WriteBytes(dir.File("large.ini"), large);
  WriteBytes(dir.File("limit.ini"), sized(platform::kProfileSizeLimit));
  WriteBytes(dir.File("fits.ini"), sized(platform::kProfileSizeLimit - 2));
  const struct {
    const char *name;
    const char *want;  // the result of ReadThenWrite, up to the error's own words
    const char *says;  // in the error
  } cases[] = {
      {"fifo.ini", "d|refused|", "not a regular file"},
      {"zero.ini", "d|refused|", "not a regular file"},
      {"folder.ini", "d|refused|", "not a regular file"},
      {"large.ini", "d|refused|", "1048577 bytes long, more than the 1048576"},
      // Read at the limit, but not made larger than it by a write.
      {"limit.ini", "v|refused|", "1048578 bytes long, more than the 1048576"},
      {"fits.ini", "v|ok|", ""},
  };
  for (const auto &c : cases) {
    const std::string path = dir.File(c.name);
    const std::optional<std::string> got = RunGuarded([&] { return ReadThenWrite(path); });
    ASSERT_TRUE(got.has_value()) << c.name << ": did not end";
    EXPECT_EQ(got->rfind(c.want, 0), 0u) << *got;
    EXPECT_NE(got->find(c.says), std::string::npos) << *got;
  }
  EXPECT_EQ(ReadBytes(dir.File("large.ini")), large);
  EXPECT_EQ(platform::ReadProfileString(dir.File("limit.ini"), "s", "k", "", 200), "v");
  EXPECT_EQ(platform::ReadProfileString(dir.File("fits.ini"), "s", "k", "", 200), "new");

  // The reasons for the refusals, for the caller to report.
  EXPECT_EQ(platform::LoadProfileFile(fifo).problem,
            fifo + " is not a regular file; " + "it is neither read nor written");
  EXPECT_NE(platform::LoadProfileFile(dir.File("large.ini")).problem.find(dir.File("large.ini")),
            std::string::npos);
  EXPECT_EQ(platform::LoadProfileFile(dir.File("missing.ini")).problem, "");
}

// Returns once the clock that stamps file times has moved a tick past the file's last
// change: a cached reader holds on to a version only from then on.
void WaitUntilSettled(const std::string &path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto ns = [](const struct timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
  struct timespec tick {};
  ASSERT_EQ(::clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
  for (int i = 0; i < 100000; ++i) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (ns(now) > ns(st.st_ctim) + ns(tick)) return;
    ::usleep(1000);
  }
  FAIL() << "the clock did not move";
}

// A reader that asks for every result line: the file is parsed again only when it changed.
TEST(ProfileHostileFiles, CachedReaderParsesAgainOnlyWhenTheFileChanged) {
  TempFolder dir;
  const std::string path = dir.File("names.ini");
  std::vector<std::string> reports;
  platform::CachedProfile cache(
      path, [&](const platform::ProfileFile &file) { reports.push_back(file.problem); });
  const auto value = [&] { return cache.Current()->document.Find("s", "k", 200).value_or("-"); };
  EXPECT_EQ(value(), "-");  // missing
  EXPECT_EQ(value(), "-");
  EXPECT_EQ(cache.loads(), 1u);

  WriteBytes(path, "[s]\r\nk=1\r\n");
  WaitUntilSettled(path);
  EXPECT_EQ(value(), "1");
  for (int i = 0; i < 100; ++i) value();
  EXPECT_EQ(cache.loads(), 2u);

  // Rewritten in place with the same size, however soon: each version is seen.
  for (const char *digit : {"2", "3", "4", "5"}) {
    WriteBytes(path, std::string("[s]\r\nk=") + digit + "\r\n");
    EXPECT_EQ(value(), digit);
  }
  // Replaced by another file (a write of this layer).
  ASSERT_TRUE(platform::WriteProfileString(path, "s", "k", "6"));
  EXPECT_EQ(value(), "6");
  WaitUntilSettled(path);
  value();
  const size_t loads = cache.loads();
  for (int i = 0; i < 100; ++i) value();
  EXPECT_EQ(cache.loads(), loads);

  // A problem is reported once for each version of the file that has it.
  WriteBytes(path, "[s]\r\nk=\xFF\r\n");
  EXPECT_EQ(value(), "?");
  EXPECT_EQ(value(), "?");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path +
                            ": line 2 is neither UTF-8 nor code page 936 like the lines before "
                            "it; its other lines are read, but it is not written");
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(value(), "-");
  EXPECT_EQ(value(), "-");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], path + " is not a regular file; it is neither read nor written");
}

}  // namespace
