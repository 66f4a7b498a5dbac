/*
 * Tests for FileReplacement and ResolveLink, each run in a fresh temporary folder. They check that
 * the target changes only at Commit, that every failing step leaves the old file and no temporary
 * behind, and that the new file gets its permissions, owner and link target right. Most tests end
 * by comparing the folder's names with the expected list, which catches a temporary file that was
 * left behind.
 */
#include "platform/fs/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::FileReplacement;
using platform::ReplaceOptions;
using Step = platform::FileReplacement::Step;

class FileReplacementTest : public ::testing::Test {
 protected:
  std::string Path(const std::string &name) const { return dir_ / name; }
  void Put(const std::string &name, const std::string &bytes) const { dir_.Put(name, bytes); }
  std::string Get(const std::string &name) const { return dir_.Get(name); }
  std::vector<std::string> Names() const { return dir_.Names(); }
  // Masks with 07777 rather than 0777, so a stray setuid, setgid or sticky bit would also fail the
  // comparison.
  mode_t ModeOf(const std::string &name) const {
    struct stat st {};
    EXPECT_EQ(stat(Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }

  morvik_test::TempDir dir_{"file_replacement_test"};
};

TEST_F(FileReplacementTest, NothingChangesUntilCommitThenAllAtOnce) {
  Put("data.ini", "old contents");
  FileReplacement replacement(Path("data.ini"));
  ASSERT_TRUE(replacement.ok());
  ASSERT_GE(replacement.fd(), 0);
  EXPECT_TRUE(replacement.Write(std::string_view("new ")));
  // Callers that stream write through the descriptor.
  ASSERT_EQ(write(replacement.fd(), "contents", 8), 8);

  // The temporary file is hidden, beside the target, and private while it is being filled.
  const std::vector<std::string> during = Names();
  // Two names, the target and the temporary; the next line takes the first of them as the
  // temporary.
  ASSERT_EQ(during.size(), 2u);
  const std::string temp = during[0];
  // `rfind(prefix, 0) == 0` is a starts-with test.
  EXPECT_EQ(temp.rfind(".data.ini.", 0), 0u) << temp;
  EXPECT_EQ(Path(temp), replacement.temp_path());
  EXPECT_EQ(ModeOf(temp), 0600u);
  EXPECT_EQ(Get("data.ini"), "old contents");

  ASSERT_TRUE(replacement.Commit());
  EXPECT_EQ(replacement.failed_step(), Step::kNone);
  EXPECT_EQ(Get("data.ini"), "new contents");
  // After Commit the temporary name is gone, because it was renamed onto the target.
  EXPECT_EQ(Names(), std::vector<std::string>{"data.ini"});
}

// The file-size limit makes a write fail part of the way through, as a full disk would; it
// works for root too, unlike a read-only folder. In a child, so that the limit stays there.
TEST_F(FileReplacementTest, WriteFailingHalfWayLeavesTheOldFileAndNoTemporary) {
  const std::string old(1000, 'o');
  Put("dict.dat", old);
  const pid_t child = fork();
  if (child == 0) {
    // Without this, going past the size limit would kill the child with SIGXFSZ; ignored, the
    // write fails with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // Each failed check exits with its own code (10 to 15), so a non-zero status in the parent
    // tells which check failed.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int code = 0;
    {
      FileReplacement replacement(Path("dict.dat"));
      if (!replacement.ok()) _exit(11);
      // 64 KiB against a 4096-byte limit, so the write fails after the first 4096 bytes.
      if (replacement.Write(std::string(64 * 1024, 'n'))) _exit(12);
      if (replacement.failed_step() != Step::kWrite || replacement.error() != EFBIG) _exit(13);
      if (replacement.FailureText("unused") !=
          "cannot write " + replacement.temp_path() + ": File too large") {
        _exit(15);
      }
      // A later Commit does not put half a file in place.
      if (replacement.Commit() || errno != EFBIG) code = 14;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent checks the old contents and the folder's names, because the child's limit and its
  // temporary file are gone by then.
  EXPECT_EQ(Get("dict.dat"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"dict.dat"});
}

TEST_F(FileReplacementTest, ModeIsExplicitKeptOrThatOfANewFile) {
  Put("old", "x");
  // 0604 is a mode that no umask in the table produces from 0666, so the "kept" case can only pass
  // by copying it from `like`.
  ASSERT_EQ(chmod(Path("old").c_str(), 0604), 0);
  struct stat old {};
  ASSERT_EQ(stat(Path("old").c_str(), &old), 0);
  struct Case {
    const char *name;
    mode_t umask;
    ReplaceOptions options;
    mode_t expected;
  } cases[] = {
      {"explicit", 077, ReplaceOptions().WithMode(0644), 0644},
      {"explicit-private", 0, ReplaceOptions().WithMode(0600), 0600},
      {"explicit-wins-over-like", 0, ReplaceOptions().WithMode(0640).Like(old), 0640},
      {"kept", 077, ReplaceOptions().Like(old), 0604},
      {"new-umask-022", 022, {}, 0644},
      {"new-umask-027", 027, {}, 0640},
      {"new-umask-0", 0, ReplaceOptions().WithoutDataSync(), 0666},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The umask is restored before the ASSERT, because a failing ASSERT returns from the test and
    // would otherwise leave the mask changed. With umask 022 a new file gets 0666 & ~022 = 0644;
    // with 027 it gets 0640.
    const mode_t saved = umask(c.umask);
    FileReplacement replacement(Path(c.name), c.options);
    const bool committed = replacement.Write(std::string_view("data")) && replacement.Commit();
    umask(saved);
    ASSERT_TRUE(committed);
    EXPECT_EQ(ModeOf(c.name), c.expected);
    EXPECT_EQ(Get(c.name), "data");
  }
}

TEST_F(FileReplacementTest, RootHandsAKeptFileBackToItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  Put("theirs.ini", "x");
  // The file is given to uid and gid 65534; any ids other than root's would show the hand-over.
  ASSERT_EQ(chown(Path("theirs.ini").c_str(), 65534, 65534), 0);
  struct stat old {};
  ASSERT_EQ(stat(Path("theirs.ini").c_str(), &old), 0);
  FileReplacement replacement(Path("theirs.ini"), ReplaceOptions().Like(old));
  ASSERT_TRUE(replacement.Write(std::string_view("y")) && replacement.Commit());
  struct stat now {};
  ASSERT_EQ(stat(Path("theirs.ini").c_str(), &now), 0);
  EXPECT_EQ(now.st_uid, 65534u);
  EXPECT_EQ(now.st_gid, 65534u);
  // A different inode shows that the kept owner was set on a new file renamed into place, not on
  // the old file rewritten.
  EXPECT_NE(now.st_ino, old.st_ino);
}

TEST_F(FileReplacementTest, FailuresNameTheStepAndKeepErrno) {
  fs::create_directory(Path("in_the_way"));
  Put("in_the_way/keep", "kept");
  struct Case {
    std::string target;
    Step step;
    int error;
    std::string text;
  } cases[] = {
      {Path("no/such/file"), Step::kCreate, ENOENT,
       "cannot create beside it: No such file or directory"},
      {"", Step::kCreate, ENOENT, "cannot create beside it: No such file or directory"},
      // A folder cannot be renamed over.
      {Path("in_the_way"), Step::kReplace, EISDIR,
       "cannot replace " + Path("in_the_way") + ": Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    {
      // WithFolderSync is on, yet each case fails before the folder would be flushed, so the
      // expected errno comes from the failing step itself.
      FileReplacement replacement(c.target, ReplaceOptions().WithFolderSync());
      // Cleared so that the check below sees only the errno that this replacement set.
      errno = 0;
      // `&&` stops at the first failure: in the two kCreate cases the error is already recorded,
      // and Commit is not called when Write returns false.
      const bool committed = replacement.Write(std::string_view("data")) && replacement.Commit();
      EXPECT_FALSE(committed);
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(replacement.failed_step(), c.step);
      EXPECT_EQ(replacement.error(), c.error);
      EXPECT_EQ(replacement.FailureText("cannot create beside it"), c.text);
      // Cleared again just before the destructor runs, so the check after the block shows whether
      // the clean-up changed errno.
      errno = 0;
    }
    EXPECT_EQ(errno, 0);  // the clean-up leaves errno alone
    // The folder still holds only the directory: no temporary file is left, not even in the
    // kReplace case, where the data had been written.
    EXPECT_EQ(Names(), std::vector<std::string>{"in_the_way"});
    EXPECT_EQ(Get("in_the_way/keep"), "kept");
  }
}

TEST_F(FileReplacementTest, AbandonedReplacementRemovesItsTemporary) {
  Put("kept", "as it was");
  {
    FileReplacement replacement(Path("kept"));
    ASSERT_TRUE(replacement.Write(std::string_view("never committed")));
    ASSERT_TRUE(fs::exists(replacement.temp_path()));
  }
  {
    // The constructor alone makes a temporary file; the destructor removes it, and no "never-made"
    // target appears.
    FileReplacement replacement(Path("never-made"));
    ASSERT_TRUE(replacement.ok());
  }
  EXPECT_EQ(Get("kept"), "as it was");
  EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
}

TEST_F(FileReplacementTest, BareNameIsReplacedInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  bool committed = false;
  std::string folder, temp;
  {
    FileReplacement replacement("bare.txt");
    folder = replacement.folder();
    temp = replacement.temp_path();
    committed = replacement.Write(std::string_view("here")) && replacement.Commit();
  }
  fs::current_path(before);
  EXPECT_TRUE(committed);
  EXPECT_EQ(folder, ".");
  // The folder is "." but the temporary path has no "./" in front: it is the bare hidden name.
  EXPECT_EQ(temp.rfind(".bare.txt.", 0), 0u) << temp;
  EXPECT_EQ(Get("bare.txt"), "here");
  EXPECT_EQ(Names(), std::vector<std::string>{"bare.txt"});
}

TEST_F(FileReplacementTest, AWriteThroughALinkReplacesTheFileItLeadsTo) {
  Put("real.ini", "x");
  fs::create_symlink(Path("real.ini"), Path("link.ini"));
  fs::create_symlink("link.ini", Path("link-to-link.ini"));  // relative, two steps
  fs::create_symlink(Path("gone.ini"), Path("dangling.ini"));
  fs::create_symlink("dangling.ini", Path("to-dangling.ini"));
  // The link is made before `sub` exists, and the expected result keeps "sub/../later.ini" as
  // written, taken relative to the link's own folder.
  fs::create_symlink("sub/../later.ini", Path("relative-dangling.ini"));
  fs::create_directory(Path("sub"));
  fs::create_symlink("loop-b.ini", Path("loop-a.ini"));
  fs::create_symlink("loop-a.ini", Path("loop-b.ini"));
  // A link resolves to a canonical path, with any link in the temporary folder's own path resolved
  // too, while a path that is no link comes back exactly as given; so the expected values differ
  // in form.
  const std::string real = fs::canonical(Path("real.ini")).string();
  const std::pair<std::string, std::string> cases[] = {
      {Path("link.ini"), real},
      {Path("link-to-link.ini"), real},
      {Path("real.ini"), Path("real.ini")},
      // A chain that ends in a missing name leads to that name, so that a write creates it
      // (as an editor does) and the links stay.
      {Path("dangling.ini"), Path("gone.ini")},
      {Path("to-dangling.ini"), Path("gone.ini")},
      {Path("relative-dangling.ini"), Path("sub/../later.ini")},
      {Path("missing.ini"), Path("missing.ini")},
      // A loop leads nowhere: the link itself, which every open refuses (ELOOP).
      {Path("loop-a.ini"), Path("loop-a.ini")},
  };
  for (const auto &[path, expected] : cases) EXPECT_EQ(platform::ResolveLink(path), expected);

  // Writing to the resolved path leaves both links as links, and reading through the outer link
  // shows the new contents.
  FileReplacement replacement(platform::ResolveLink(Path("link-to-link.ini")));
  ASSERT_TRUE(replacement.Write(std::string_view("y")) && replacement.Commit());
  EXPECT_TRUE(fs::is_symlink(Path("link-to-link.ini")));
  EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
  EXPECT_EQ(Get("link-to-link.ini"), "y");
}

}  // namespace
