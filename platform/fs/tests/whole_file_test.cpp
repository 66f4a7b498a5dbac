/*
 * Tests for ReadWholeFile, FileReader and WriteFileAtomically. The reading tests put both
 * functions through the same table of files and limits, so that refusals and size limits are the
 * same for the whole read and the piecewise one. The writing tests check that the new contents
 * arrive all at once, with the mode asked for, and that a failure leaves the folder as it was.
 */
#include "platform/fs/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/file_reader.h"

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::ReadResult;
using platform::ReadWholeFile;
using platform::WriteFileAtomically;

class WholeFile : public ::testing::Test {
 protected:
  std::string Path(const std::string &name) const { return dir_ / name; }
  void Put(const std::string &name, const std::string &bytes) const { dir_.Put(name, bytes); }
  std::vector<std::string> Names() const { return dir_.Names(); }

  morvik_test::TempDir dir_{"whole_file_test"};
};

TEST_F(WholeFile, ReadsAndRefuses) {
  Put("ten", "0123456789");
  Put("empty", "");
  // Built with an explicit length, so that the NUL byte counts as data and does not end the
  // literal.
  Put("binary", std::string("a\0b\xff", 4));
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    size_t limit;
    ReadResult result;
    std::string bytes;
  } cases[] = {
      {Path("ten"), 10, ReadResult::kOk, "0123456789"},  // exactly at the limit
      {Path("ten"), 9, ReadResult::kTooLarge, ""},
      {Path("empty"), 0, ReadResult::kOk, ""},
      {Path("binary"), 100, ReadResult::kOk, std::string("a\0b\xff", 4)},
      {Path("missing"), 100, ReadResult::kCannotOpen, ""},
      {"", 100, ReadResult::kCannotOpen, ""},
      {Path("folder"), 100, ReadResult::kNotRegular, ""},
      {Path("fifo"), 100, ReadResult::kNotRegular, ""},  // refused, not waited on
      {"/dev/zero", 100, ReadResult::kNotRegular, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    // Filled beforehand with "stale" here and with {1, 2, 3} below, to show that every result,
    // even a failure, replaces what the output held.
    std::string text = "stale";
    EXPECT_EQ(ReadWholeFile(c.path, c.limit, text), c.result);
    EXPECT_EQ(text, c.bytes);
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(ReadWholeFile(c.path, c.limit, bytes), c.result);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
}

TEST_F(WholeFile, ReaderRefusesAsTheWholeReadDoesAndReadsPieces) {
  Put("ten", "0123456789");
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const std::pair<std::string, ReadResult> refusals[] = {
      {Path("missing"), ReadResult::kCannotOpen}, {"", ReadResult::kCannotOpen},
      {Path("folder"), ReadResult::kNotRegular},  {Path("fifo"), ReadResult::kNotRegular},
      {"/dev/zero", ReadResult::kNotRegular},
  };
  for (const auto &[path, result] : refusals) {
    platform::FileReader reader;
    EXPECT_EQ(reader.Open(path, 100), result) << path;
    uint8_t byte = 0;
    // A reader whose Open failed refuses every read, even of a single byte at offset 0.
    EXPECT_FALSE(reader.ReadAt(0, std::span(&byte, 1))) << path;
  }
  platform::FileReader reader;
  // The same reader is opened again after a refusal, so a failed Open must leave it reusable.
  EXPECT_EQ(reader.Open(Path("ten"), 9), ReadResult::kTooLarge);
  ASSERT_EQ(reader.Open(Path("ten"), 10), ReadResult::kOk);
  EXPECT_EQ(reader.Size(), 10u);
  std::string piece(4, '\0');
  auto span_of = [&piece] {
    return std::span(reinterpret_cast<uint8_t *>(piece.data()), piece.size());
  };
  // Offset 6 plus 4 bytes ends exactly at the size, 10, so the read succeeds.
  EXPECT_TRUE(reader.ReadAt(6, span_of()));
  EXPECT_EQ(piece, "6789");
  EXPECT_TRUE(reader.ReadAt(0, span_of()));
  EXPECT_EQ(piece, "0123");
  // Past the end: the file is shorter than asked for.
  EXPECT_FALSE(reader.ReadAt(7, span_of()));
  EXPECT_FALSE(reader.ReadAt(10, span_of()));
  EXPECT_TRUE(reader.ReadAt(10, {}));
}

TEST_F(WholeFile, ReplacementLeavesReadersOfTheOldFileAlone) {
  const std::string target = Path("data.dat");
  ASSERT_TRUE(WriteFileAtomically(target, std::string_view("old contents")));
  // A reader that opened the file before the replacement keeps reading what it opened.
  const int reader = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
  ASSERT_TRUE(WriteFileAtomically(target, fresh));
  char buf[32] = {};
  // Reads 12 bytes, the length of "old contents", not the 3 bytes of the new file.
  EXPECT_EQ(read(reader, buf, sizeof buf), 12);
  EXPECT_EQ(std::string(buf), "old contents");
  close(reader);

  std::string now;
  ASSERT_EQ(ReadWholeFile(target, 100, now), ReadResult::kOk);
  EXPECT_EQ(now, "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"data.dat"});  // no temporary file left
}

TEST_F(WholeFile, ModeIsTheOneAskedForWhateverTheUmask) {
  // Under umask 077 a mode taken from the umask would be 0600, so 0644 for "shared" shows that the
  // default mode is applied as given.
  const mode_t old_mask = umask(077);
  ASSERT_TRUE(WriteFileAtomically(Path("shared"), std::string_view("x")));
  ASSERT_TRUE(WriteFileAtomically(Path("private"), std::string_view(""), 0600));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(Path("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(WholeFile, FailedReplacementChangesNothing) {
  // A folder in the way: the rename fails after the data was written.
  fs::create_directory(Path("in_the_way"));
  Put("in_the_way/keep", "kept");
  errno = 0;
  // The rename fails only after the data was written, and the directory and its contents stay as
  // they were.
  EXPECT_FALSE(WriteFileAtomically(Path("in_the_way"), std::string_view("data")));
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(fs::is_directory(Path("in_the_way")));
  EXPECT_EQ(Names(), std::vector<std::string>{"in_the_way"});

  // No folder to write in.
  errno = 0;
  EXPECT_FALSE(WriteFileAtomically(Path("no/such/file"), std::string_view("data")));
  EXPECT_EQ(errno, ENOENT);
  // An empty path fails without leaving anything in the folder.
  EXPECT_FALSE(WriteFileAtomically("", std::string_view("data")));
  EXPECT_EQ(Names(), std::vector<std::string>{"in_the_way"});
}

}  // namespace
